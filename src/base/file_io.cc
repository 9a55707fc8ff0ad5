#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

}  // namespace

ReadOutcome ReadFileStart(const std::string& path, std::size_t limit, std::string* bytes,
                          std::string* error) {
  bytes->clear();
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    *error = ErrnoText(errno);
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
  const bool written = WriteAll(descriptor, bytes) && ::fchmod(descriptor, mode) == 0 &&
                       ::fsync(descriptor) == 0;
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
