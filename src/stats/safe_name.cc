#include "stats/safe_name.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zarvine {
namespace {

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

void MakeSafeName(const Str<36>& stored, Str<36>& safe) {
  const std::size_t count = std::min<std::size_t>(stored.length, Str<36>::kCapacity);
  const std::uint8_t* name = stored.chars.data();
  // Only byte i of `safe` is written once bytes i.. of the name have been looked at, so the name
  // may be made safe in place.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = name[i];
    std::uint8_t shown = byte;
    if (byte < 32 || byte == 127 || byte == '%') {
      shown = '?';
    } else if (byte == '|') {
      // A code's digits must lie within the name: bytes past its length are not text.
      if (i + 2 < count && IsDigit(name[i + 1]) && IsDigit(name[i + 2])) shown = '?';
    } else if (byte == '^') {
      if (i + 1 < count && IsDigit(name[i + 1])) shown = '?';
    }
    safe.chars[i] = shown;
  }
  std::fill(safe.chars.begin() + static_cast<std::ptrdiff_t>(count), safe.chars.end(),
            std::uint8_t{0});
  safe.length = static_cast<std::uint8_t>(count);
}

}  // namespace zarvine
