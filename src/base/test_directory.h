// Test support: a fresh directory for one test, under the system's temporary directory, removed
// with everything in it when the test is done. The unit tests and the whole-program tests use it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zarvine {

struct TestDirectory {
  TestDirectory() {
    // A short name: the settings hold paths of at most 40 characters, and tests build them here.
    std::string pattern = (std::filesystem::temp_directory_path() / "zt-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path = pattern;
    // A test that runs the program as another user needs it to reach the files in here.
    ::chmod(path.c_str(), 0755);
  }
  ~TestDirectory() {
    if (path.empty()) return;
    std::error_code ignored;
    // A read-only directory inside must not keep its files from going.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
      if (entry.is_directory(ignored)) ::chmod(entry.path().c_str(), 0755);
    }
    std::filesystem::remove_all(path, ignored);
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  /// The path of `name` inside the directory.
  std::string PathOf(const std::string& name) const { return path + "/" + name; }

  /// The names of the directory's entries, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string path;  // empty when no directory could be made
};

}  // namespace zarvine
