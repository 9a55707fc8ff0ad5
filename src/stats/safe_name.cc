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
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = name[i];
    bool unsafe = byte < 32 || byte == 127 || byte == '%';
    // A code's digits must lie within the name: bytes past its length are not text.
    if (byte == '|') unsafe = i + 2 < count && IsDigit(name[i + 1]) && IsDigit(name[i + 2]);
    if (byte == '^') unsafe = i + 1 < count && IsDigit(name[i + 1]);
    safe.chars[i] = unsafe ? '?' : byte;
  }
  std::fill(safe.chars.begin() + static_cast<std::ptrdiff_t>(count), safe.chars.end(),
            std::uint8_t{0});
  safe.length = static_cast<std::uint8_t>(count);
}

}  // namespace zarvine
