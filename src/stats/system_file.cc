#include "stats/system_file.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/file_io.h"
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
  const int descriptor = OpenForReading(path, error);
  if (descriptor < 0) {
    *error = "cannot open: " + *error;
    return false;
  }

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
