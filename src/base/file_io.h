// Reading whole small files and replacing files atomically, over the host's files or a tree in
// memory (base/file_system.h: every function takes the files last, the host's by default).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"
#include "base/message_text.h"

namespace zarvine {

/// The reason a file that is not a plain file (a directory, FIFO, device or socket) is not
/// read, or not replaced.
inline constexpr char kNotRegularFile[] = "not a regular file";

/// Opens a regular file read-only. Anything else (a FIFO, a device, a socket, a directory, or a
/// link to one) is refused before it is opened, so that nothing can hold the program up in an
/// open or a read: EINVAL, `error` kNotRegularFile. Returns 0, or on any failure the error number
/// (ENOENT exactly when there is no such file) with `error` holding the reason.
int OpenForReading(const std::string& path, ReadableFile* file, std::string* error,
                   const FileSystem& files = {});

/// What reading a file gave: the outcome of every loader of a file (this one, ZARVINE.CFG and
/// ZARVINE.POS, ZARVINE.INI, a .BIN background, ZARVINE.SNP). The file reader itself never gives
/// kDamaged.
enum class ReadOutcome {
  kRead,     // the file was read (and, for a loader, its bytes are good): the result holds them
  kMissing,  // no such file
  kFailed,   // it exists but cannot be read (not a regular file, no permission, an I/O error)
  kDamaged,  // it was read, but its bytes are not what they must be (too short, too large, a bad
             // line, a bad magic, a newer version, a checksum failed): `error` says what
};

/// Reads at most `limit` bytes from the start of the file. On failure `error` holds the reason
/// ("No such file or directory", kNotRegularFile, ...).
ReadOutcome ReadFileStart(const std::string& path, std::size_t limit, std::string* bytes,
                          std::string* error, const FileSystem& files = {});

/// The BBS and its sysop name files as DOS does, without regard to case ("RENEGADE.DAT" for
/// renegade.dat). Returns the path of the existing entry that matches `path` component by
/// component, ASCII letters compared without case; a component that exists as written is taken
/// as it is, and of several that differ only in case the first in byte order. From the first
/// component that matches nothing on, the path is kept as written (a file about to be created,
/// or one that is missing and is reported under that name).
std::string FindPathIgnoringCase(const std::string& path, const FileSystem& files = {});

/// Where a replacement of a path lands, found before anything is written.
struct ReplaceTarget {
  std::string path;  // the path itself, or for a symbolic link the end of its chain of links
  bool exists =
      false;        // false: the file is created (a new name, or the name a dangling link holds)
  mode_t mode = 0;  // the existing file's permission bits
  uid_t owner = 0;
  gid_t group = 0;
};

/// Finds the file a replacement of `path` writes, looking only at the names (lstat, readlink,
/// stat): nothing is opened. A symbolic link is followed link by link to its final target, which
/// is replaced while the links stay; a link whose target is missing gets its target created. Fails
/// with `error` holding the reason when the target exists and is not a regular file
/// (kNotRegularFile), or the chain cannot be followed (a loop, an unreadable link). A file
/// replaced or removed while it is looked for (another program writing the same name) is looked
/// for again.
bool FindReplaceTarget(const std::string& path, ReplaceTarget* target, std::string* error,
                       const FileSystem& files = {});

/// "dir/" of "dir/NAME", "" of "NAME".
std::string DirectoryPart(const std::string& path);

/// The path of `name` in `directory` ("" for the current one, with or without a closing "/").
std::string PathInDirectory(const std::string& directory, std::string_view name);

/// The name a new file takes while it is written beside the file it replaces: the prefix and six
/// characters (a later run may remove what a stopped one left by this prefix).
inline constexpr char kReplacementPrefix[] = ".zarvine-";

/// A new file written beside the file it is to replace, as a stream that can be cut back. Plain
/// data for the functions below; when dropped it is closed and removed, unless it replaced its
/// target.
struct ReplacementFile {
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  FileSystem files;                   // where it is written
  std::string path;                   // the temporary's name; "" once it replaced its target
  WritableFile file;                  // open until it replaces its target
  std::uint64_t size = 0;             // bytes taken: written, then those still pending
  std::uint64_t written = 0;          // bytes in the file
  std::vector<std::uint8_t> pending;  // bytes taken, to be written in one go
  std::uint64_t flushed = 0;          // bytes handed to the disk so far (the rest waits for fsync)
};

/// Creates the temporary beside `target` (FindReplaceTarget's), named `prefix` and six
/// characters, with the old file's permissions (a new one gets 0666 less the umask) and, where
/// the process may set them, its owner and group. False with `error` holding the reason.
bool CreateReplacement(const ReplaceTarget& target, std::string_view prefix, ReplacementFile* file,
                       std::string* error, const FileSystem& files = {});

/// Appends bytes to the new file. They are written some hundreds of KiB at a time, and each
/// whole MiB is handed to the disk at once without waiting, so that little is left for the
/// flush.
bool WriteReplacement(ReplacementFile& file, std::span<const std::uint8_t> bytes,
                      std::string* error);

/// Takes back what was appended past `size` (at most the file's size): the new file is as it
/// was when it held `size` bytes.
bool CutReplacement(ReplacementFile& file, std::uint64_t size, std::string* error);

/// Writes what is pending and flushes the new file to disk (fsync). It stays open: it can still
/// be read by its path.
bool FlushReplacement(ReplacementFile& file, std::string* error);

/// Gives the file at `existing` (a regular file) the second name `old_path`, in place of
/// whatever was there, without a moment when `old_path` is missing: a hard link named
/// `link_prefix`, the process number, "-" and a count is made beside `old_path`, renamed over
/// it, and removed where it is still there (`old_path` was already that file).
bool KeepAsHardLink(const std::string& existing, const std::string& old_path,
                    std::string_view link_prefix, std::string* error, const FileSystem& files = {});

/// Closes the flushed new file and renames it over `target_path` (the target it was created
/// beside), then makes the rename durable. On failure the target is as it was and the new file is
/// removed when dropped.
bool CommitReplacement(ReplacementFile& file, const std::string& target_path, std::string* error);

enum class ReplaceOutcome {
  kWritten,    // the new bytes are in place
  kUnchanged,  // the file already held exactly these bytes and was not touched
  kFailed,     // nothing changed on disk; `error` says why
};

/// Replaces the file with `bytes` atomically: a temporary file in the target's directory is
/// written, flushed to disk and renamed over the target, so the target is always either the old
/// file or the new one. The target is found first, as FindReplaceTarget says: a symbolic link
/// keeps pointing at the freshly written file, and anything that is not a regular file is left
/// alone (kFailed, kNotRegularFile), never opened. A failure leaves the old file as it was and no
/// temporary behind. The new file keeps the old one's permissions (a new one gets 0666 less the
/// umask) and, where the process may set them (as root), its owner and group. With
/// `keep_identical`, a target that already holds exactly these bytes is left untouched.
ReplaceOutcome ReplaceFile(const std::string& path, std::string_view bytes, bool keep_identical,
                           std::string* error, const FileSystem& files = {});

/// Takes the new file's bytes piece by piece; false when a write failed.
using ByteSink = std::function<bool(std::string_view bytes)>;

/// ReplaceFile for contents too large to hold in memory (a generated user file): `produce` hands
/// the new bytes to the sink in pieces and returns false once the sink has refused one. The same
/// rules hold: the target found first, the temporary flushed and renamed, mode and owner kept,
/// nothing left behind on failure. There is no comparison with the old bytes.
ReplaceOutcome ReplaceFileStreaming(const std::string& path,
                                    const std::function<bool(const ByteSink& sink)>& produce,
                                    std::string* error);

/// Writes all of `bytes` to an open descriptor; on failure `error` holds the reason.
bool WriteToDescriptor(int descriptor, std::string_view bytes, std::string* error);

/// For an output a user names on a command line (a picture, a page): a FIFO or a device (a
/// terminal, /dev/null, /dev/stdout when it is a pipe) is opened and written through, as a
/// shell's ">" would, and never replaced; anything else is replaced atomically by ReplaceFile
/// (a directory or a socket is refused). A FIFO without a reader waits for one.
bool WriteThroughOrReplace(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace zarvine
