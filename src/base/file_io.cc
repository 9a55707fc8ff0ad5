#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/message_text.h"
#include "base/text.h"

namespace zarvine {
namespace {

constexpr char kLinkNotFollowed[] = "its links cannot be followed to the file they reach";

// A new file is written this many bytes at a time (at least), and handed to the disk in steps of
// kWriteBehind bytes as it is.
constexpr std::size_t kWritePending = std::size_t{512} << 10;
constexpr std::uint64_t kWriteBehind = std::uint64_t{1} << 20;

bool WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Whether the regular file at `path` holds exactly `bytes`. The caller has seen a regular file
// there; the open file is checked again, so a FIFO or device put in its place meanwhile is
// neither waited on nor read.
bool HoldsExactly(const std::string& path, std::string_view bytes, const FileSystem& files) {
  ReadableFile file;
  if (OpenRegularFile(files, path, &file, /*follow_links=*/false) != 0) return false;
  FileStatus status;
  bool same = OpenStatusOf(file, &status) == 0 && status.type == FileType::kRegular &&
              status.size == bytes.size();
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::size_t compared = 0;
  while (same) {
    int error_number = 0;
    const std::int64_t got = ReadAt(file, compared, buffer, &error_number);
    if (got <= 0) {
      same = got == 0 && compared == bytes.size();
      break;
    }
    const auto count = static_cast<std::size_t>(got);
    same = compared + count <= bytes.size() &&
           std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count),
                      reinterpret_cast<const std::uint8_t*>(bytes.data()) + compared);
    compared += count;
  }
  return same;
}

// The link's text taken relative to the directory the link is in.
std::string LinkTargetPath(const std::string& link, const std::string& text) {
  if (!text.empty() && text[0] == '/') return text;
  return DirectoryPart(link) + text;
}

// The reason for a failure about the target of a link names that target, since the path the
// caller shows is the link's.
std::string ReasonFor(const std::string& reason, const std::string& path,
                      const ReplaceTarget& target) {
  if (target.path == path) return reason;
  return reason + " (link target " + ShowInMessage(target.path) + ")";
}

bool Exists(const std::string& path, const FileSystem& files) {
  FileStatus status;
  return LinkStatusOf(files, path, &status) == 0;
}

// The first entry of the directory, in byte order, whose name is `name` but for case.
std::optional<std::string> EntryIgnoringCase(const std::string& directory, std::string_view name,
                                             const FileSystem& files) {
  std::vector<std::string> names;
  if (ListFolder(files, directory, &names) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (const std::string& candidate : names) {
    if (SameIgnoringCase(candidate, name) && (!found || candidate < *found)) found = candidate;
  }
  return found;
}

// Writes the bytes pending for the new file.
bool WritePending(ReplacementFile& file, std::string* error) {
  if (const int failed = AppendToFile(file.file, file.written, file.pending); failed != 0) {
    *error = ErrnoText(failed);
    return false;
  }
  file.written += file.pending.size();
  file.pending.clear();
  // Each whole MiB written is handed to the disk at once, without waiting, so that most of the
  // file is written while the writer goes on and the fsync at the end waits for little. Where the
  // system cannot, the fsync does it all.
  if (file.written >= file.flushed + kWriteBehind) {
    const std::uint64_t end = file.written / kWriteBehind * kWriteBehind;
    StartFlush(file.file, file.flushed, end);
    file.flushed = end;
  }
  return true;
}

// Writes the new bytes that `produce` gives into a temporary beside the target found for `path`
// and renames it over the target.
ReplaceOutcome ReplaceTargetWith(const std::string& path, const ReplaceTarget& target,
                                 const std::function<bool(const ByteSink& sink)>& produce,
                                 std::string* error, const FileSystem& files) {
  ReplacementFile file;
  std::string reason;
  if (!CreateReplacement(target, kReplacementPrefix, &file, &reason, files)) {
    *error = ReasonFor(reason, path, target);
    return ReplaceOutcome::kFailed;
  }
  const ByteSink sink = [&file, &reason](std::string_view bytes) {
    return WriteReplacement(
        file, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &reason);
  };
  if (!produce(sink) || !FlushReplacement(file, &reason) ||
      !CommitReplacement(file, target.path, &reason)) {
    *error = ReasonFor(reason, path, target);
    return ReplaceOutcome::kFailed;
  }
  return ReplaceOutcome::kWritten;
}

// What one look along the name's links found.
enum class TargetLook { kFound, kFailed, kChangedMeanwhile };

TargetLook LookForReplaceTarget(const std::string& path, ReplaceTarget* target, std::string* error,
                                const FileSystem& files) {
  *target = ReplaceTarget{};
  target->path = path;
  FileStatus status;
  // The kind of file the name ends at, links followed: judged first, so that a name whose links
  // the kernel follows in its own way (/dev/stdout to a pipe) is refused before its text is read.
  const int stat_failed = StatusOf(files, path, &status);
  const bool found = stat_failed == 0;
  if (found) {
    if (status.type != FileType::kRegular) {
      *error = kNotRegularFile;
      return TargetLook::kFailed;
    }
  } else if (stat_failed != ENOENT) {
    *error = ErrnoText(stat_failed);
    return TargetLook::kFailed;
  }
  // The chain of links, one by one, to the name that is renamed over or created.
  constexpr int kMostLinks = 40;  // as the kernel allows
  for (int links = 0;; ++links) {
    FileStatus entry;
    if (const int failed = LinkStatusOf(files, target->path, &entry); failed != 0) {
      if (failed != ENOENT) {
        *error = ReasonFor(ErrnoText(failed), path, *target);
        return TargetLook::kFailed;
      }
      if (!found)
        return TargetLook::kFound;  // a new file (or the missing target of a dangling link)
      // The file the kernel found is not at the end of the links' text: removed meanwhile, or a
      // process's /proc/self/fd link to a file since deleted, with nothing to rename over.
      *error = ReasonFor(kLinkNotFollowed, path, *target);
      return TargetLook::kChangedMeanwhile;
    }
    if (entry.type == FileType::kSymbolicLink) {
      if (links == kMostLinks) {
        *error = ErrnoText(ELOOP);
        return TargetLook::kFailed;
      }
      std::string text;
      if (const int failed = ReadLinkText(files, target->path, &text); failed != 0) {
        *error = ReasonFor(ErrnoText(failed), path, *target);
        return TargetLook::kFailed;
      }
      target->path = LinkTargetPath(target->path, text);
      continue;
    }
    if (entry.type != FileType::kRegular) {
      *error = ReasonFor(kNotRegularFile, path, *target);
      return TargetLook::kFailed;
    }
    if (found && (entry.device != status.device || entry.inode != status.inode)) {
      // Another file than the kernel found: replaced meanwhile (another program writing the same
      // bulletin), or links the kernel follows in its own way.
      *error = ReasonFor(kLinkNotFollowed, path, *target);
      return TargetLook::kChangedMeanwhile;
    }
    target->exists = true;
    target->mode = entry.mode;
    target->owner = entry.owner;
    target->group = entry.group;
    return TargetLook::kFound;
  }
}

}  // namespace

std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string PathInDirectory(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  return directory + (directory.back() == '/' ? "" : "/") + std::string(name);
}

ReplacementFile::~ReplacementFile() {
  (void)CloseFile(file);
  if (!path.empty()) (void)RemoveName(files, path);
}

bool CreateReplacement(const ReplaceTarget& target, std::string_view prefix, ReplacementFile* file,
                       std::string* error, const FileSystem& files) {
  const mode_t mode = target.exists ? target.mode : 0666 & ~CreationMask(files);
  file->files = files;
  // The old file's owner and group, where the process may give them.
  if (const int failed =
          CreateNewFile(files, DirectoryPart(target.path) + std::string(prefix), mode,
                        target.exists, target.owner, target.group, &file->file, &file->path);
      failed != 0) {
    *error = ErrnoText(failed);
    return false;
  }
  return true;
}

bool WriteReplacement(ReplacementFile& file, std::span<const std::uint8_t> bytes,
                      std::string* error) {
  file.pending.insert(file.pending.end(), bytes.begin(), bytes.end());
  file.size += bytes.size();
  return file.pending.size() < kWritePending || WritePending(file, error);
}

bool CutReplacement(ReplacementFile& file, std::uint64_t size, std::string* error) {
  // Bytes still pending are dropped; those written are cut off the file.
  if (size >= file.written) {
    file.pending.resize(static_cast<std::size_t>(size - file.written));
  } else {
    if (const int failed = CutFile(file.file, size); failed != 0) {
      *error = ErrnoText(failed);
      return false;
    }
    file.written = size;
    file.pending.clear();
  }
  file.size = size;
  file.flushed = std::min(file.flushed, size);
  return true;
}

bool FlushReplacement(ReplacementFile& file, std::string* error) {
  if (!WritePending(file, error)) return false;
  if (const int failed = FlushFile(file.file); failed != 0) {
    *error = ErrnoText(failed);
    return false;
  }
  return true;
}

bool KeepAsHardLink(const std::string& existing, const std::string& old_path,
                    std::string_view link_prefix, std::string* error, const FileSystem& files) {
  std::string link_name;
  for (int attempt = 0;; ++attempt) {
    link_name = DirectoryPart(old_path) + std::string(link_prefix) + std::to_string(::getpid()) +
                "-" + std::to_string(attempt);
    const int failed = LinkName(files, existing, link_name);
    if (failed == 0) break;
    if (failed != EEXIST || attempt == 100) {
      *error = ErrnoText(failed);
      return false;
    }
  }
  if (const int failed = RenameName(files, link_name, old_path); failed != 0) {
    (void)RemoveName(files, link_name);
    *error = ErrnoText(failed);
    return false;
  }
  // Renaming a name over another name of the same file does nothing (`old_path` was already
  // this file): the second name is still there and goes now.
  (void)RemoveName(files, link_name);
  return true;
}

bool CommitReplacement(ReplacementFile& file, const std::string& target_path, std::string* error) {
  if (const int failed = CloseFile(file.file); failed != 0) {
    *error = ErrnoText(failed);
    return false;
  }
  if (const int failed = RenameName(file.files, file.path, target_path); failed != 0) {
    *error = ErrnoText(failed);
    return false;
  }
  file.path.clear();  // renamed: nothing to remove
  // Makes the rename durable; a failure here leaves a complete file either way.
  SyncFolder(file.files, DirectoryPart(target_path));
  return true;
}

std::string FindPathIgnoringCase(const std::string& path, const FileSystem& files) {
  if (path.empty() || Exists(path, files)) return path;
  std::string resolved = path[0] == '/' ? "/" : "";
  std::size_t at = resolved.size();
  while (at < path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string_view component = std::string_view(path).substr(at, end - at);
    if (!component.empty() && component != "." && component != ".." &&
        !Exists(resolved + std::string(component), files)) {
      const std::optional<std::string> entry = EntryIgnoringCase(resolved, component, files);
      // Nothing by that name: the rest is kept as written (a file about to be created).
      if (!entry) return resolved + path.substr(at);
      resolved += *entry;
    } else {
      resolved += component;
    }
    if (slash != std::string::npos) resolved += '/';
    at = end + 1;
  }
  return resolved;
}

int OpenForReading(const std::string& path, ReadableFile* file, std::string* error,
                   const FileSystem& files) {
  // Only a regular file is read: a FIFO, a device, a socket or a directory could hold the run up
  // for good (a FIFO whose writer never writes) or do something on being opened (a device). The
  // name is looked at first, so such a file is never opened at all.
  FileStatus named;
  if (const int failed = StatusOf(files, path, &named); failed != 0) {
    *error = ErrnoText(failed);
    return failed;
  }
  if (named.type != FileType::kRegular) {
    *error = kNotRegularFile;
    return EINVAL;
  }
  // A FIFO put in its place since cannot hold the open up either, and the open file itself is
  // checked again.
  if (const int failed = OpenRegularFile(files, path, file); failed != 0) {
    *error = failed == EINVAL ? std::string(kNotRegularFile) : ErrnoText(failed);
    return failed;
  }
  return 0;
}

ReadOutcome ReadFileStart(const std::string& path, std::size_t limit, std::string* bytes,
                          std::string* error, const FileSystem& files) {
  bytes->clear();
  ReadableFile file;
  if (const int failed = OpenForReading(path, &file, error, files); failed != 0) {
    return failed == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed;
  }
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (bytes->size() < limit) {
    const std::size_t want = std::min(buffer.size(), limit - bytes->size());
    int error_number = 0;
    const std::int64_t got =
        ReadAt(file, bytes->size(), std::span(buffer).first(want), &error_number);
    if (got < 0) {
      *error = ErrnoText(error_number);
      bytes->clear();
      return ReadOutcome::kFailed;
    }
    if (got == 0) break;
    bytes->append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got));
  }
  return ReadOutcome::kRead;
}

bool FindReplaceTarget(const std::string& path, ReplaceTarget* target, std::string* error,
                       const FileSystem& files) {
  // A file replaced or removed between the two looks is looked for again; links that never lead
  // to the file the kernel finds fail every time.
  constexpr int kLooks = 16;
  for (int look = 1;; ++look) {
    const TargetLook found = LookForReplaceTarget(path, target, error, files);
    if (found != TargetLook::kChangedMeanwhile) return found == TargetLook::kFound;
    if (look == kLooks) return false;
  }
}

ReplaceOutcome ReplaceFile(const std::string& path, std::string_view bytes, bool keep_identical,
                           std::string* error, const FileSystem& files) {
  ReplaceTarget target;
  if (!FindReplaceTarget(path, &target, error, files)) return ReplaceOutcome::kFailed;
  if (keep_identical && target.exists && HoldsExactly(target.path, bytes, files)) {
    return ReplaceOutcome::kUnchanged;
  }
  return ReplaceTargetWith(
      path, target, [bytes](const ByteSink& sink) { return sink(bytes); }, error, files);
}

ReplaceOutcome ReplaceFileStreaming(const std::string& path,
                                    const std::function<bool(const ByteSink& sink)>& produce,
                                    std::string* error) {
  ReplaceTarget target;
  if (!FindReplaceTarget(path, &target, error)) return ReplaceOutcome::kFailed;
  return ReplaceTargetWith(path, target, produce, error, FileSystem{});
}

bool WriteToDescriptor(int descriptor, std::string_view bytes, std::string* error) {
  if (WriteAll(descriptor, bytes)) return true;
  *error = ErrnoText(errno);
  return false;
}

bool WriteThroughOrReplace(const std::string& path, std::string_view bytes, std::string* error) {
  struct stat status {};
  const bool stream =
      ::stat(path.c_str(), &status) == 0 &&
      (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode));
  if (!stream) return ReplaceFile(path, bytes, false, error) != ReplaceOutcome::kFailed;
  // No O_CREAT: the name is there, and a name gone meanwhile is an error, not a new file.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    *error = ErrnoText(errno);
    return false;
  }
  const bool written = WriteToDescriptor(descriptor, bytes, error);
  const int close_errno = ::close(descriptor) == 0 ? 0 : errno;
  if (written && close_errno != 0) *error = ErrnoText(close_errno);
  return written && close_errno == 0;
}

}  // namespace zarvine
