// zarvine-view --png / --html, run as a program: good files give pictures, bad ones one error
// line, exit code 2 and no picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/file_io.h"
#include "preview/png_for_tests.h"

namespace zarvine {
namespace {

struct ViewRun {
  int exit_code = -1;
  std::string stderr_text;
};

// Runs zarvine-view with the arguments, stdout and stderr into files in the directory.
ViewRun RunView(const std::string& directory, const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {ZARVINE_VIEW_BINARY};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string out = directory + "/view.out";
  const std::string err = directory + "/view.err";
  const pid_t child = ::fork();
  if (child == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ViewRun run;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  std::string error;
  ReadFileStart(err, 1 << 16, &run.stderr_text, &error);
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  return run;
}

std::string Contents(const std::string& path) {
  std::string bytes;
  std::string error;
  ReadFileStart(path, 1 << 24, &bytes, &error);
  return bytes;
}

void Put(const std::string& path, std::string_view bytes) {
  std::string error;
  ASSERT_NE(ReplaceFile(path, bytes, false, &error), ReplaceOutcome::kFailed) << error;
}

TEST(ViewPreviewsTest, WritesThePictureAndThePageOfABulletin) {
  TemporaryDirectory directory;
  const std::string bulletin = directory.path + "/BULL1.ASC";
  // Row 1: "Top " in yellow on blue, then a red full block.
  Put(bulletin, "@7|14|17Top |04\xDB\r\n");
  const std::string png = directory.path + "/BULL1.png";
  const std::string html = directory.path + "/BULL1.html";
  const ViewRun run = RunView(directory.path, {"--html", html, bulletin});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.stderr_text, "");
  const std::string page = Contents(html);
  EXPECT_NE(page.find("<title>" + bulletin + "</title>"), std::string::npos);
  EXPECT_NE(page.find(">T</span>"), std::string::npos);
  EXPECT_NE(page.find(">\u2588</span>"), std::string::npos);
  const ViewRun png_run = RunView(directory.path, {"--png", png, bulletin});
#if ZARVINE_HAVE_ANSILOVE
  ASSERT_EQ(png_run.exit_code, 0) << png_run.stderr_text;
  EXPECT_EQ(png_run.stderr_text, "");
  DecodedPng picture;
  std::string error;
  ASSERT_TRUE(DecodePngFile(png, &picture, &error)) << error;
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 400);
  EXPECT_EQ(picture.Pixel(3 * 8 + 4, 8), 0x0000AAu);  // column 4: the space on blue
  EXPECT_EQ(picture.Pixel(4 * 8 + 4, 8), 0xAA0000u);  // column 5: the red block
  EXPECT_EQ(picture.Pixel(5 * 8 + 4, 8), 0x000000u);  // not written: a grey space on black
#else
  EXPECT_EQ(png_run.exit_code, 2);
  EXPECT_EQ(png_run.stderr_text, "zarvine-view: " + png + ": PNG output needs libansilove\n");
#endif
}

TEST(ViewPreviewsTest, BadInputGivesOneErrorLineAndNoPicture) {
  TemporaryDirectory directory;
  const std::string& d = directory.path;
  ASSERT_EQ(::mkdir((d + "/folder.ASC").c_str(), 0755), 0);
  Put(d + "/SHORT.BIN", std::string(3999, '\x07'));
  Put(d + "/GOOD.BIN", std::string(4000, '\x1F'));
  Put(d + "/old.png", "yesterday's picture");
  Put(d + "/old.html", "yesterday's page");
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::string error_names;  // the error line names this file
  };
  const std::vector<Case> cases = {
      {"missing bulletin", {"--png", d + "/old.png", d + "/NONE.ASC"}, d + "/NONE.ASC"},
      {"a directory as the bulletin",
       {"--html", d + "/old.html", d + "/folder.ASC"},
       d + "/folder.ASC"},
      {"a .BIN one byte short",
       {"--png", d + "/old.png", "--html", d + "/old.html", d + "/SHORT.BIN"},
       d + "/SHORT.BIN"},
      {"a picture into a missing folder",
       {"--png", d + "/no/such/x.png", d + "/GOOD.BIN"},
       d + "/no/such/x.png"},
      {"a page into a missing folder",
       {"--html", d + "/no/such/x.html", d + "/GOOD.BIN"},
       d + "/no/such/x.html"},
      {"a page over a directory",
       {"--html", d + "/folder.ASC", d + "/GOOD.BIN"},
       d + "/folder.ASC"},
  };
  for (const Case& test : cases) {
    const ViewRun run = RunView(d, test.arguments);
    EXPECT_EQ(run.exit_code, 2) << test.label;
    EXPECT_EQ(run.stderr_text.rfind("zarvine-view: " + test.error_names + ": ", 0), 0u)
        << test.label << ": " << run.stderr_text;
    ASSERT_FALSE(run.stderr_text.empty()) << test.label;
    EXPECT_EQ(run.stderr_text.find('\n'), run.stderr_text.size() - 1) << test.label;
  }
  // Yesterday's files are as they were, and no temporary file is left anywhere.
  EXPECT_EQ(Contents(d + "/old.png"), "yesterday's picture");
  EXPECT_EQ(Contents(d + "/old.html"), "yesterday's page");
  EXPECT_EQ(DirectoryEntries(d), (std::vector<std::string>{"GOOD.BIN", "SHORT.BIN", "folder.ASC",
                                                           "old.html", "old.png"}));
  EXPECT_TRUE(DirectoryEntries(d + "/folder.ASC").empty());
}

}  // namespace
}  // namespace zarvine
