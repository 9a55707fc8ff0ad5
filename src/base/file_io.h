// Reading whole small files and replacing files atomically.
#pragma once

#include <string>
#include <string_view>

namespace zarvine {

/// Opens the file read-only. A FIFO without a writer opens at once and then reads as empty,
/// instead of holding the program up. Returns -1 on failure, `error` holding the reason.
int OpenForReading(const std::string& path, std::string* error);

enum class ReadOutcome {
  kRead,     // the file's bytes (up to the limit) are in the result
  kMissing,  // no such file
  kFailed,   // it exists but cannot be read (a directory, no permission, an I/O error)
};

/// Reads at most `limit` bytes from the start of the file. On failure `error` holds the reason
/// ("No such file or directory", "Is a directory", ...).
ReadOutcome ReadFileStart(const std::string& path, std::size_t limit, std::string* bytes,
                          std::string* error);

/// The BBS and its sysop name files as DOS does, without regard to case ("RENEGADE.DAT" for
/// renegade.dat). Returns the path of the existing entry that matches `path` component by
/// component, ASCII letters compared without case; a component that exists as written is taken
/// as it is, and of several that differ only in case the first in byte order. From the first
/// component that matches nothing on, the path is kept as written (a file about to be created,
/// or one that is missing and is reported under that name).
std::string FindPathIgnoringCase(const std::string& path);

enum class ReplaceOutcome {
  kWritten,    // the new bytes are in place
  kUnchanged,  // the file already held exactly these bytes and was not touched
  kFailed,     // nothing changed on disk; `error` says why
};

/// Replaces the file with `bytes` atomically: a temporary file in the same directory is written,
/// flushed to disk and renamed over the target, so the target is always either the old file or
/// the new one. A failure leaves the old file as it was and no temporary behind. The new file
/// keeps the old one's permissions (a new one gets 0666 less the umask). With `keep_identical`, a
/// target that already holds exactly these bytes is left untouched.
ReplaceOutcome ReplaceFile(const std::string& path, std::string_view bytes, bool keep_identical,
                           std::string* error);

}  // namespace zarvine
