// Dated runs of the real zarvine binary for the whole-program tests of the lists on a period:
// the run itself (ZARVINE_TODAY set or unset, stderr collected line by line) and the ranked
// lines of a bulletin it wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zarvine::test_support {

struct DatedRun {
  int exit_code = -1;            // -1: killed by a signal, or killed as hung
  std::vector<std::string> err;  // stderr's lines
};

/// For RunDated: ZARVINE_TODAY set to the empty string (and TZ to UTC, so the test knows the date).
inline constexpr char kTodaySetEmpty[] = "(set, empty)";

/// Runs `binary` (as nobody with `as_nobody`) in `directory` with ZARVINE_TODAY set to `today`
/// (unset when empty; set to nothing for kTodaySetEmpty), stdin and stdout on /dev/null. A run
/// silent for 10 seconds is killed.
DatedRun RunDated(const std::string& binary, const std::string& directory, const std::string& today,
                  bool as_nobody = false);

/// The ranked lines of a bulletin's bytes, top to bottom and list after list: "NAME VALUE", as
/// in "ALICE 300K" or "<Nobody> 0K".
std::vector<std::string> RankedLines(const std::string& bulletin);

/// Writes `bytes` as the file `name` (a path below `folder`), making its folders.
void WriteInFolder(const std::filesystem::path& folder, const std::string& name,
                   const std::string& bytes);

/// The bytes of the file `name` below `folder` ("" when it cannot be read).
std::string ReadInFolder(const std::filesystem::path& folder, const std::string& name);

}  // namespace zarvine::test_support
