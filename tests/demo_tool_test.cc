// The demo-BBS writer as a program: it never writes a new demo BBS over files a sysop may have
// put in its folder, unless told to, and adding days to a demo BBS is not held back by that.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/test_directory.h"

namespace {

namespace fs = std::filesystem;

struct ToolResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Runs the tool with `arguments`, its output and errors caught in files.
ToolResult RunTool(std::vector<std::string> arguments) {
  const zarvine::TestDirectory output;
  const std::string out_path = output.PathOf("out");
  const std::string err_path = output.PathOf("err");
  std::string program = DEMO_BBS_BINARY;
  std::vector<char*> argv = {program.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return ToolResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out_path),
                    ReadText(err_path)};
}

// Every file and folder under `root`, relative to it, with each file's bytes.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    tree.push_back(entry.is_symlink()        ? name + " -> link"
                   : entry.is_regular_file() ? name + ": " + ReadText(entry.path().string())
                                             : name + "/");
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

TEST(DemoToolTest, ANewDemoBbsIsNotWrittenOverFilesInItsFolder) {
  const struct {
    const char* label;
    std::vector<std::string> options;
    std::string file;   // what the folder holds already, relative to it
    bool link = false;  // a dangling link rather than a file
  } cases[] = {
      {"the settings", {}, "ZARVINE.CFG"},
      {"the positions", {}, "ZARVINE.POS"},
      {"the background, as a dangling link", {}, "HALLFAME.BIN", true},
      {"the system file", {}, "bbs/RENEGADE.DAT"},
      {"the user file", {}, "bbs/data/USERS.DAT"},
      {"the user file of a DOS tree", {"--dos-tree"}, "dosbox/c/RENEGADE/DATA/USERS.DAT"},
      {"the weekly demo's ZARVINE.INI", {"--weekly"}, "ZARVINE.INI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const zarvine::TestDirectory directory;
    const std::string path = directory.PathOf(c.file);
    if (c.link) {
      ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
    } else {
      WriteText(path, "the sysop's own");
    }
    const std::vector<std::string> before = Tree(directory.path);
    std::vector<std::string> arguments = {directory.path};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ToolResult refused = RunTool(arguments);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "zarvine-demo-bbs: " + path +
                               " exists: no demo BBS written over it (--force to replace its "
                               "files)\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Tree(directory.path), before) << "nothing changed";

    // Asked to, it writes the demo over them.
    arguments.push_back("--force");
    const ToolResult forced = RunTool(arguments);
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(fs::file_size(directory.PathOf("ZARVINE.CFG")), 425u);
    if (!c.link) {
      EXPECT_NE(ReadText(path), "the sysop's own");
    }
  }

  // A file the demo does not write is no reason to refuse: ZARVINE.INI without --weekly, or
  // the bulletins' folder with a bulletin in it.
  const zarvine::TestDirectory directory;
  WriteText(directory.PathOf("ZARVINE.INI"), "period A = week\n");
  WriteText(directory.PathOf("bbs/misc/TOPKBYTE.ASC"), "old bulletin");
  EXPECT_EQ(RunTool({directory.path}).exit_code, 0);
  EXPECT_EQ(ReadText(directory.PathOf("ZARVINE.INI")), "period A = week\n");
}

// --add-days changes a demo BBS on purpose: the files there are what it works on.
TEST(DemoToolTest, AddingDaysWorksOnTheDemoBbsThatIsThere) {
  const zarvine::TestDirectory directory;
  ASSERT_EQ(RunTool({directory.path}).exit_code, 0);
  const auto size = fs::file_size(directory.PathOf("bbs/data/USERS.DAT"));
  const ToolResult added = RunTool({directory.path, "--add-days", "3", "--seed", "2"});
  EXPECT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ(added.err, "");
  EXPECT_EQ(fs::file_size(directory.PathOf("bbs/data/USERS.DAT")), size + 1567);
}

TEST(DemoToolTest, HelpNamesEveryOption) {
  const ToolResult help = RunTool({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* option : {"--users", "--seed", "--layout", "--dos-tree", "--weekly", "--force",
                             "--add-days", "--bulletins", "--layouts", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

// The scripts (the fuzzer's seeds, the benchmark) read the generations from --layouts. The
// offsets below are written from the description of the BBS's files, not from the program's
// tables, so a row changed by mistake shows here as well as in the files the demo writes.
TEST(DemoToolTest, LayoutsListEveryGenerationWithItsSizesAndOffsets) {
  const ToolResult layouts = RunTool({"--layouts"});
  EXPECT_EQ(layouts.exit_code, 0);
  EXPECT_EQ(layouts.err, "");
  EXPECT_EQ(layouts.out,
            "record-size system-sizes user-file-dir bulletin-dir flags upload-k download-k "
            "upload-files download-files posts calls time-online email-sent feedback file-points\n"
            "1567 8461 0 41 373 409:4 413:4 423:2 425:2 429:2 427:2 405:4 431:2 433:2 421:2s\n"
            "512 9473 0 41 362 399:4 403:4 431:2 433:2 437:2 435:2 395:4 439:2 441:2 -\n"
            "528 11323,12597 275 316 526 470:4 474:4 462:4 466:4 482:4 478:4 426:4 486:4 490:4 -\n"
            "562 11392,11422,11471,11473 275 316 560 490:4 494:4 482:4 486:4 502:4 498:4 430:4 "
            "506:4 510:4 530:4\n");
}

}  // namespace
