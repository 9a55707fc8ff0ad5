// zarvine-memory-run [--write-back] DIR: a generation run over a copy of the folder DIR held in
// memory, as the program runs in DIR: every file, folder and symbolic link under DIR is put into a
// tree at the same absolute path, the tree's current directory is DIR, ZARVINE.CFG and ZARVINE.POS
// are loaded from it and the run reads and writes the tree alone (ZARVINE_TODAY as the program
// takes it). scripts/compare-coverage runs it beside the program to show that both run the same
// lines. Exit code: the run's. The files written stay in memory; with --write-back each regular
// file of the tree under DIR that is new or holds other bytes than on disk is then written to disk,
// so that a sequence of runs goes on from where the last left the files.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_system.h"
#include "console/memory_console.h"
#include "run/generation.h"
#include "settings/config_file.h"

namespace {

namespace fs = std::filesystem;

// Puts the host folder `folder` and all under it into the tree at the same path.
void LoadFolder(const fs::path& folder, zarvine::MemoryTree& tree) {
  zarvine::PutMemoryFolder(tree, folder.string());
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (entry.is_symlink()) {
      zarvine::PutMemoryLink(tree, path, fs::read_symlink(entry.path()).string());
    } else if (entry.is_directory()) {
      zarvine::PutMemoryFolder(tree, path);
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      zarvine::PutMemoryFile(tree, path, bytes,
                             static_cast<mode_t>(entry.status().permissions()) & 07777);
    }
  }
}

// Writes the regular files of the tree under `folder` that are new or changed to the host.
void WriteBack(const fs::path& folder, const zarvine::MemoryTree& tree) {
  const std::string prefix = folder.string() + "/";
  for (const auto& [path, node] : tree.nodes) {
    if (node.type != zarvine::FileType::kRegular || path.rfind(prefix, 0) != 0) continue;
    const std::vector<std::uint8_t>& bytes = *node.file->bytes;
    std::ifstream in(path, std::ios::binary);
    const std::string old(std::istreambuf_iterator<char>(in), {});
    if (in.is_open() &&
        std::equal(old.begin(), old.end(), bytes.begin(), bytes.end(),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
      continue;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zarvine;
  const bool write_back = argc == 3 && std::string(argv[1]) == "--write-back";
  if (argc != 2 && !write_back) {
    std::fprintf(stderr, "usage: zarvine-memory-run [--write-back] DIR\n");
    return 64;
  }
  const char* named = argv[argc - 1];
  std::error_code error_code;
  const fs::path folder = fs::canonical(named, error_code);
  if (error_code) {
    std::fprintf(stderr, "zarvine-memory-run: %s: %s\n", named, error_code.message().c_str());
    return 64;
  }
  MemoryTree tree;
  tree.umask = 022;
  tree.owner = ::getuid();
  tree.group = ::getgid();
  LoadFolder(folder, tree);
  tree.current = folder.string();
  const FileSystem files{&tree};

  Settings settings;
  std::string error;
  if (LoadSettings("", &settings, &error, files) != ReadOutcome::kRead) {
    std::fprintf(stderr, "zarvine-memory-run: no settings: %s\n", error.c_str());
    return 2;
  }
  Console console = MakeMemoryConsole("");
  GenerationState state;
  GenerationContext context;
  context.console = &console;
  context.files = files;
  // As the program in a folder whose lock it holds, with no signal coming.
  context.settings_folder_locked = true;
  context.interrupted = [] { return false; };
  context.now = std::time(nullptr);
  if (const char* today = std::getenv("ZARVINE_TODAY")) context.zarvine_today = today;
  const ExitCode code = RunGeneration(settings, state, context);
  for (const std::string& line : context.warnings) std::fprintf(stderr, "%s\n", line.c_str());
  for (const std::string& line : context.errors) std::fprintf(stderr, "%s\n", line.c_str());
  if (write_back) WriteBack(folder, tree);
  return static_cast<int>(code);
}
