#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace zarvine {
namespace {

std::string ErrnoText(int error_number) { return std::strerror(error_number); }

// Splits "dir/name" into "dir/" and "name"; a name without a directory gets "".
std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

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

bool HoldsExactly(const std::string& path, std::string_view bytes) {
  std::string existing;
  std::string ignored;
  if (ReadFileStart(path, bytes.size() + 1, &existing, &ignored) != ReadOutcome::kRead) {
    return false;
  }
  return existing == bytes;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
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

}  // namespace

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
  // O_NONBLOCK only for the open itself; reads then block as usual.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    *error = ErrnoText(errno);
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

ReplaceOutcome ReplaceFile(const std::string& path, std::string_view bytes, bool keep_identical,
                           std::string* error) {
  if (keep_identical && HoldsExactly(path, bytes)) return ReplaceOutcome::kUnchanged;

  mode_t mode = 0;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      *error = ErrnoText(EISDIR);
      return ReplaceOutcome::kFailed;
    }
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temporary = DirectoryPart(path) + ".zarvine-XXXXXX";
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) {
    *error = ErrnoText(errno);
    return ReplaceOutcome::kFailed;
  }
  const bool written =
      WriteAll(descriptor, bytes) && ::fchmod(descriptor, mode) == 0 && ::fsync(descriptor) == 0;
  const int write_errno = errno;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed) {
    *error = ErrnoText(written ? errno : write_errno);
    ::unlink(temporary.c_str());
    return ReplaceOutcome::kFailed;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = ErrnoText(errno);
    ::unlink(temporary.c_str());
    return ReplaceOutcome::kFailed;
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  const std::string directory = DirectoryPart(path);
  const int directory_descriptor =
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_descriptor >= 0) {
    ::fsync(directory_descriptor);
    ::close(directory_descriptor);
  }
  return ReplaceOutcome::kWritten;
}

}  // namespace zarvine
