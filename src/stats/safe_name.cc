#include "stats/safe_name.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace zarvine {
namespace {

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// 1 for the bytes a name is looked at more closely for: those replaced on their own (below 32,
// 127, "%") and those that may start a colour code ("|", "^").
constexpr std::array<std::uint8_t, 256> kNeedsCare = [] {
  std::array<std::uint8_t, 256> table{};
  for (int byte = 0; byte < 32; ++byte) table[static_cast<std::size_t>(byte)] = 1;
  for (const char byte : {'\x7F', '%', '|', '^'}) table[static_cast<std::uint8_t>(byte)] = 1;
  return table;
}();

}  // namespace

void MakeSafeName(const Str<36>& stored, Str<36>& safe) {
  const std::size_t count = std::min<std::size_t>(stored.length, Str<36>::kCapacity);
  // Most names hold nothing to change: one look-up a byte, with no branch, tells so, and such a
  // name is copied as it is.
  std::uint8_t care = 0;
  for (std::size_t i = 0; i < count; ++i) care |= kNeedsCare[stored.chars[i]];
  if (&safe != &stored) {
    std::copy_n(stored.chars.begin(), count, safe.chars.begin());
  }
  std::fill(safe.chars.begin() + static_cast<std::ptrdiff_t>(count), safe.chars.end(),
            std::uint8_t{0});
  safe.length = static_cast<std::uint8_t>(count);
  if (care == 0) return;

  // Only the byte at i changes, and the bytes looked at lie at i and after it, so the name may
  // be made safe in place. A code's digits must lie within the name: bytes past its length are
  // not text.
  std::uint8_t* name = safe.chars.data();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = name[i];
    if (byte < 32 || byte == 127 || byte == '%') {
      name[i] = '?';
    } else if (byte == '|') {
      if (i + 2 < count && IsDigit(name[i + 1]) && IsDigit(name[i + 2])) name[i] = '?';
    } else if (byte == '^') {
      if (i + 1 < count && IsDigit(name[i + 1])) name[i] = '?';
    }
  }
}

}  // namespace zarvine
