// Str[n]: the length-prefixed strings of every file the BBS and Zarvine share.
//
// | offset | size | field  | meaning                                              |
// |--------|------|--------|------------------------------------------------------|
// | 0      | 1    | length | number of significant characters, 0..n in good files |
// | 1      | n    | chars  | the characters; those past the length are not text  |
//
// A Str keeps all n + 1 bytes as stored, so a record read and written again is byte for byte
// the same. A stored length above n is read as n: nothing beyond the field is ever read.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zarvine {

template <std::size_t N>
struct Str {
  static constexpr std::size_t kCapacity = N;
  static constexpr std::size_t kSize = N + 1;  // bytes taken in a record

  std::uint8_t length = 0;  // as stored; may exceed N in a damaged file
  std::array<std::uint8_t, N> chars{};

  /// The text: the first min(length, N) characters.
  std::string Text() const {
    const std::size_t count = std::min<std::size_t>(length, N);
    return std::string(reinterpret_cast<const char*>(chars.data()), count);
  }

  /// Keeps the first N characters of the text; the bytes after them stay as they were.
  void Assign(std::string_view text) {
    const std::size_t count = std::min(text.size(), N);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), count, chars.begin());
    length = static_cast<std::uint8_t>(count);
  }

  /// Reads the field at `offset`; the caller guarantees offset + kSize <= bytes.size().
  static Str Decode(std::span<const std::uint8_t> bytes, std::size_t offset) {
    Str field;
    field.length = bytes[offset];
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1, N, field.chars.begin());
    return field;
  }

  /// Writes all N + 1 bytes of the field at `offset`.
  void Encode(std::span<std::uint8_t> bytes, std::size_t offset) const {
    bytes[offset] = length;
    std::copy(chars.begin(), chars.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
  }

  friend bool operator==(const Str&, const Str&) = default;
};

/// A Str holding `text` (cut to N), its unused bytes zero.
template <std::size_t N>
Str<N> MakeStr(std::string_view text) {
  Str<N> field;
  field.Assign(text);
  return field;
}

}  // namespace zarvine
