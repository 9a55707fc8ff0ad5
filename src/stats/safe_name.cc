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
  // First every byte on its own, in one pass over the whole field with no branch on its bytes
  // (most names have nothing to change). A byte is read before it is written, so the name may be
  // made safe in place; "|", "^" and digits pass unchanged, so the colour codes are still there
  // to be found afterwards.
  bool code_start = false;
  for (std::size_t i = 0; i < Str<36>::kCapacity; ++i) {
    const std::uint8_t byte = stored.chars[i];
    const bool in_name = i < count;
    code_start |= in_name & ((byte == '|') | (byte == '^'));
    const bool acted_on = (byte < 32) | (byte == 127) | (byte == '%');
    safe.chars[i] = !in_name ? std::uint8_t{0} : acted_on ? std::uint8_t{'?'} : byte;
  }
  safe.length = static_cast<std::uint8_t>(count);
  if (!code_start) return;
  // Then the colour codes. Only the byte at i changes, and the digits looked at lie after it.
  // A code's digits must lie within the name: bytes past its length are not text.
  std::uint8_t* name = safe.chars.data();
  for (std::size_t i = 0; i < count; ++i) {
    if (name[i] == '|') {
      if (i + 2 < count && IsDigit(name[i + 1]) && IsDigit(name[i + 2])) name[i] = '?';
    } else if (name[i] == '^') {
      if (i + 1 < count && IsDigit(name[i + 1])) name[i] = '?';
    }
  }
}

}  // namespace zarvine
