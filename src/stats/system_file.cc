#include "stats/system_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/str.h"

namespace zarvine {
namespace {

constexpr std::size_t kUserFileDirOffset = 0;
constexpr std::size_t kBulletinDirOffset = 41;
constexpr std::size_t kDirectoriesEnd = kBulletinDirOffset + Str<40>::kSize;  // 82

}  // namespace

SystemDirectories DecodeSystemRecord(std::span<const std::uint8_t> record) {
  SystemDirectories directories;
  if (record.size() < kDirectoriesEnd) return directories;
  directories.BulletinDir = Str<40>::Decode(record, kBulletinDirOffset).Text();
  directories.UserFileDir = Str<40>::Decode(record, kUserFileDirOffset).Text();
  return directories;
}

bool ReadSystemFile(const std::string& path, SystemDirectories* directories, std::string* error) {
  // O_NONBLOCK only for the open itself: a FIFO without a writer must not hang the run.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);

  std::array<std::uint8_t, kSystemRecordSize> record{};
  std::size_t filled = 0;
  while (filled < record.size()) {
    const ssize_t got = ::read(descriptor, record.data() + filled, record.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = std::string("cannot read: ") + std::strerror(errno);
      ::close(descriptor);
      return false;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(descriptor);
  if (filled < record.size()) {
    *error = "too short: " + std::to_string(filled) + " bytes, a system record is " +
             std::to_string(kSystemRecordSize);
    return false;
  }
  *directories = DecodeSystemRecord(record);
  return true;
}

}  // namespace zarvine
