#include "stats/bbs_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace zarvine {

int OpenBbsFile(const std::string& path, std::string* error) {
  // O_NONBLOCK only for the open itself; reads then block as usual.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return -1;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  return descriptor;
}

}  // namespace zarvine
