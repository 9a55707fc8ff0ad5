// Test support: ZARVINE.CFG worked out byte by byte, for the settings file's own tests, the
// dialogue tests and the whole-program tests alike (this header needs nothing but the standard
// library).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zarvine::testing {

/// Writes a Str[n] into any byte container as a store of `text` does: the length byte and the
/// characters; the bytes after them keep what they held.
template <typename Bytes>
void PutStr(Bytes& bytes, std::size_t offset, std::string_view text) {
  using Byte = typename Bytes::value_type;
  bytes[offset] = static_cast<Byte>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes[offset + 1 + i] = static_cast<Byte>(text[i]);
}

/// ZARVINE.CFG as a first run writes it, field by field.
inline std::array<std::uint8_t, 425> FirstRunConfigBytes() {
  std::array<std::uint8_t, 425> bytes{};
  // 0: SystemFilePath, empty.
  // 41..44: LineColors RANK, NAME, POINT, SCORE.
  bytes[41] = 2;
  bytes[42] = 10;
  bytes[43] = 8;
  bytes[44] = 15;
  bytes[45] = 1;  // HeaderStyle
  // 46..50 BulletinActive, 96..100 BulletinContents, 101..105 BulletinBackground: 0.
  for (std::size_t b = 0; b < 5; ++b) {
    PutStr(bytes, 51 + 9 * b, "N/A");   // BulletinFile
    PutStr(bytes, 156 + 9 * b, "N/A");  // BackgroundFile
  }
  const char* titles[7] = {
      "Top Uploaders in K",      "Top Downloaders in K", "Top Uploaders in Files",
      "Top Dowloaders in Files", "Top Posters",          "Top Callers",
      "Top Post/Call Ratios"};
  for (std::size_t s = 0; s < 7; ++s) {
    PutStr(bytes, 201 + 31 * s, titles[s]);  // SubTitle
    bytes[418 + s] = 10;                     // SubUserCount
  }
  return bytes;
}

}  // namespace zarvine::testing
