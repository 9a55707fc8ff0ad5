// Little-endian numbers of the BBS's files and of ZARVINE.SNP, read and written byte by byte or
// in one load.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace zarvine {

/// Word: 16-bit unsigned at `offset`.
inline std::uint16_t ReadWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

/// Longint: 32-bit signed (two's complement) at `offset`.
inline std::int32_t ReadLongint(std::span<const std::uint8_t> bytes, std::size_t offset) {
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[offset]) |
                              static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                              static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                              static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  return static_cast<std::int32_t>(value);
}

inline void WriteWord(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteLongint(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

/// LongWord: 32-bit unsigned at `offset`, read in one load.
inline std::uint32_t ReadLongWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

inline void WriteLongWord(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

/// QuadWord: 64-bit unsigned at `offset`, read in one load (a checksum over a whole file reads
/// every byte this way, so this is its speed).
inline std::uint64_t ReadQuadWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

inline void WriteQuadWord(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

/// ReadQuadWord at a pointer.
inline std::uint64_t LoadQuadWord(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

}  // namespace zarvine
