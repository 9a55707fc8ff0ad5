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
// there; the descriptor is checked again, so a FIFO or device put in its place meanwhile is
// neither waited on nor read.
bool HoldsExactly(const std::string& path, std::string_view bytes) {
  const int descriptor =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return false;
  struct stat status {};
  bool same = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
              static_cast<std::size_t>(status.st_size) == bytes.size();
  std::vector<char> buffer(64 * 1024);
  std::size_t compared = 0;
  while (same) {
    const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      same = got == 0 && compared == bytes.size();
      break;
    }
    const auto count = static_cast<std::size_t>(got);
    same = compared + count <= bytes.size() &&
           bytes.substr(compared, count) == std::string_view(buffer.data(), count);
    compared += count;
  }
  ::close(descriptor);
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

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// The first entry of the directory, in byte order, whose name is `name` but for case.
std::optional<std::string> EntryIgnoringCase(const std::string& directory, std::string_view name) {
  DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view candidate = entry->d_name;
    if (SameIgnoringCase(candidate, name) && (!found || candidate < *found)) {
      found = std::string(candidate);
    }
  }
  ::closedir(listing);
  return found;
}

// Makes a rename or a new name in the directory durable; a failure here leaves a complete file
// either way.
void SyncDirectory(const std::string& directory) {
  const int descriptor =
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

// Writes the bytes pending for the new file.
bool WritePending(ReplacementFile& file, std::string* error) {
  // Written at the descriptor's offset, which is always at `written` (a cut sets it back).
  std::span<const std::uint8_t> bytes(file.pending);
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      *error = ErrnoText(errno);
      return false;
    }
    file.written += static_cast<std::uint64_t>(written);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  file.pending.clear();
  // Each whole MiB written is handed to the disk at once, without waiting, so that most of the
  // file is written while the writer goes on and the fsync at the end waits for little. Where the
  // system cannot, the fsync does it all.
  if (file.written >= file.flushed + kWriteBehind) {
    const std::uint64_t end = file.written / kWriteBehind * kWriteBehind;
    (void)::sync_file_range(file.descriptor, static_cast<off_t>(file.flushed),
                            static_cast<off_t>(end - file.flushed), SYNC_FILE_RANGE_WRITE);
    file.flushed = end;
  }
  return true;
}

// Writes the new bytes that `produce` gives into a temporary beside the target found for `path`
// and renames it over the target.
ReplaceOutcome ReplaceTargetWith(const std::string& path, const ReplaceTarget& target,
                                 const std::function<bool(const ByteSink& sink)>& produce,
                                 std::string* error) {
  ReplacementFile file;
  std::string reason;
  if (!CreateReplacement(target, kReplacementPrefix, &file, &reason)) {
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
  if (descriptor >= 0) ::close(descriptor);
  if (!path.empty()) ::unlink(path.c_str());
}

bool CreateReplacement(const ReplaceTarget& target, std::string_view prefix, ReplacementFile* file,
                       std::string* error) {
  mode_t mode = target.mode;
  if (!target.exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::string name = DirectoryPart(target.path) + std::string(prefix) + "XXXXXX";
  const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
  if (descriptor < 0) {
    *error = ErrnoText(errno);
    return false;
  }
  file->path = name;
  file->descriptor = descriptor;
  // The old file's owner and group, where the process may give them (root may; another user
  // may still give a group it belongs to). Before the mode: a change of owner clears the
  // set-user-ID and set-group-ID bits.
  if (target.exists && ::fchown(descriptor, target.owner, target.group) != 0) {
    (void)::fchown(descriptor, static_cast<uid_t>(-1), target.group);  // EPERM: kept as made
  }
  if (::fchmod(descriptor, mode) != 0) {
    *error = ErrnoText(errno);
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
    if (::ftruncate(file.descriptor, static_cast<off_t>(size)) != 0 ||
        ::lseek(file.descriptor, static_cast<off_t>(size), SEEK_SET) < 0) {
      *error = ErrnoText(errno);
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
  if (::fsync(file.descriptor) != 0) {
    *error = ErrnoText(errno);
    return false;
  }
  return true;
}

bool KeepAsHardLink(const std::string& existing, const std::string& old_path,
                    std::string_view link_prefix, std::string* error) {
  std::string link_name;
  for (int attempt = 0;; ++attempt) {
    link_name = DirectoryPart(old_path) + std::string(link_prefix) + std::to_string(::getpid()) +
                "-" + std::to_string(attempt);
    if (::link(existing.c_str(), link_name.c_str()) == 0) break;
    if (errno != EEXIST || attempt == 100) {
      *error = ErrnoText(errno);
      return false;
    }
  }
  if (::rename(link_name.c_str(), old_path.c_str()) != 0) {
    const int rename_errno = errno;
    ::unlink(link_name.c_str());
    *error = ErrnoText(rename_errno);
    return false;
  }
  // Renaming a name over another name of the same file does nothing (`old_path` was already
  // this file): the second name is still there and goes now.
  ::unlink(link_name.c_str());
  return true;
}

bool CommitReplacement(ReplacementFile& file, const std::string& target_path, std::string* error) {
  const int descriptor = file.descriptor;
  file.descriptor = -1;
  if (::close(descriptor) != 0) {
    *error = ErrnoText(errno);
    return false;
  }
  if (::rename(file.path.c_str(), target_path.c_str()) != 0) {
    *error = ErrnoText(errno);
    return false;
  }
  file.path.clear();  // renamed: nothing to remove
  SyncDirectory(DirectoryPart(target_path));
  return true;
}

std::string FindPathIgnoringCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::string resolved = path[0] == '/' ? "/" : "";
  std::size_t at = resolved.size();
  while (at < path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string_view component = std::string_view(path).substr(at, end - at);
    if (!component.empty() && component != "." && component != ".." &&
        !Exists(resolved + std::string(component))) {
      const std::optional<std::string> entry = EntryIgnoringCase(resolved, component);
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

int OpenForReading(const std::string& path, std::string* error) {
  // Only a regular file is read: a FIFO, a device, a socket or a directory could hold the run up
  // for good (a FIFO whose writer never writes) or do something on being opened (a device). The
  // name is looked at first, so such a file is never opened at all.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) {
    const int stat_errno = errno;
    *error = ErrnoText(stat_errno);
    errno = stat_errno;
    return -1;
  }
  if (!S_ISREG(named.st_mode)) {
    *error = kNotRegularFile;
    errno = EINVAL;
    return -1;
  }
  // A FIFO put in its place since cannot hold the open up either, and the descriptor itself is
  // checked again; reads then block as usual on the regular file.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) {
    const int open_errno = errno;
    *error = ErrnoText(open_errno);
    errno = open_errno;
    return -1;
  }
  struct stat opened {};
  const bool checked = ::fstat(descriptor, &opened) == 0;
  if (!checked || !S_ISREG(opened.st_mode)) {
    *error = checked ? std::string(kNotRegularFile) : ErrnoText(errno);
    ::close(descriptor);
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  return descriptor;
}

ReadOutcome ReadFileStart(const std::string& path, std::size_t limit, std::string* bytes,
                          std::string* error) {
  bytes->clear();
  const int descriptor = OpenForReading(path, error);
  if (descriptor < 0) {
    return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed;
  }
  std::vector<char> buffer(64 * 1024);
  while (bytes->size() < limit) {
    const std::size_t want = std::min(buffer.size(), limit - bytes->size());
    const ssize_t got = ::read(descriptor, buffer.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = ErrnoText(errno);
      ::close(descriptor);
      bytes->clear();
      return ReadOutcome::kFailed;
    }
    if (got == 0) break;
    bytes->append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return ReadOutcome::kRead;
}

bool FindReplaceTarget(const std::string& path, ReplaceTarget* target, std::string* error) {
  *target = ReplaceTarget{};
  target->path = path;
  struct stat status {};
  // The kind of file the name ends at, links followed: judged first, so that a name whose links
  // the kernel follows in its own way (/dev/stdout to a pipe) is refused before its text is read.
  const bool found = ::stat(path.c_str(), &status) == 0;
  if (found) {
    if (!S_ISREG(status.st_mode)) {
      *error = kNotRegularFile;
      return false;
    }
  } else if (errno != ENOENT) {
    *error = ErrnoText(errno);
    return false;
  }
  // The chain of links, one by one, to the name that is renamed over or created.
  constexpr int kMostLinks = 40;  // as the kernel allows
  for (int links = 0;; ++links) {
    struct stat entry {};
    if (::lstat(target->path.c_str(), &entry) != 0) {
      if (errno != ENOENT || found) {
        // The file the kernel found is not at the end of the links' text (a process's
        // /proc/self/fd link to a file since deleted): nothing here to rename over.
        *error = ReasonFor(errno != ENOENT ? ErrnoText(errno) : kLinkNotFollowed, path, *target);
        return false;
      }
      return true;  // a new file (or the missing target of a dangling link)
    }
    if (S_ISLNK(entry.st_mode)) {
      if (links == kMostLinks) {
        *error = ErrnoText(ELOOP);
        return false;
      }
      std::vector<char> text(static_cast<std::size_t>(entry.st_size > 0 ? entry.st_size : 255) + 1);
      const ssize_t length = ::readlink(target->path.c_str(), text.data(), text.size());
      if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
        *error = ReasonFor(ErrnoText(length < 0 ? errno : ENAMETOOLONG), path, *target);
        return false;
      }
      target->path =
          LinkTargetPath(target->path, std::string(text.data(), static_cast<std::size_t>(length)));
      continue;
    }
    if (!S_ISREG(entry.st_mode)) {
      *error = ReasonFor(kNotRegularFile, path, *target);
      return false;
    }
    if (found && (entry.st_dev != status.st_dev || entry.st_ino != status.st_ino)) {
      *error = ReasonFor(kLinkNotFollowed, path, *target);
      return false;
    }
    target->exists = true;
    target->mode = entry.st_mode & 07777;
    target->owner = entry.st_uid;
    target->group = entry.st_gid;
    return true;
  }
}

ReplaceOutcome ReplaceFile(const std::string& path, std::string_view bytes, bool keep_identical,
                           std::string* error) {
  ReplaceTarget target;
  if (!FindReplaceTarget(path, &target, error)) return ReplaceOutcome::kFailed;
  if (keep_identical && target.exists && HoldsExactly(target.path, bytes)) {
    return ReplaceOutcome::kUnchanged;
  }
  return ReplaceTargetWith(
      path, target, [bytes](const ByteSink& sink) { return sink(bytes); }, error);
}

ReplaceOutcome ReplaceFileStreaming(const std::string& path,
                                    const std::function<bool(const ByteSink& sink)>& produce,
                                    std::string* error) {
  ReplaceTarget target;
  if (!FindReplaceTarget(path, &target, error)) return ReplaceOutcome::kFailed;
  return ReplaceTargetWith(path, target, produce, error);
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
