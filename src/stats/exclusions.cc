#include "stats/exclusions.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace zarvine {
namespace {

// A name of at most 36 bytes with zeros after it, worked on eight bytes at a time.
using PaddedName = std::array<std::uint8_t, 40>;

// The eight bytes with "a".."z" turned into capitals and every other byte as it was.
std::uint64_t UpperCaseWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  const std::uint64_t low_seven = word & ~kHighBits;
  const std::uint64_t from_a = low_seven + kOnes * (0x80 - 'a');      // high bit: at least "a"
  const std::uint64_t past_z = low_seven + kOnes * (0x80 - 'z' - 1);  // high bit: above "z"
  const std::uint64_t lower_case = from_a & ~past_z & ~word & kHighBits;
  return word ^ (lower_case >> 2);  // 0x80 >> 2 is the 0x20 between "a" and "A"
}

// Upper-cases the name in place and returns its hash.
std::uint64_t UpperCaseAndHash(PaddedName& name, std::size_t length) {
  std::uint64_t hash = length;
  for (std::size_t at = 0; at < name.size(); at += 8) {
    // Only this process ever sees the hash, so the host's byte order is no concern.
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + at, sizeof word);
    word = UpperCaseWord(word);
    std::memcpy(name.data() + at, &word, sizeof word);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    hash ^= hash >> 29;
  }
  return hash;
}

// Which of the 4096 shape bits a name of this length, first and last byte sets.
std::size_t ShapeBit(std::size_t length, std::uint8_t first, std::uint8_t last) {
  return (length * 113 + first * 7u + last * 1031u) % 4096;
}

void SetShapeBit(ExclusionSet& set, std::size_t length, std::uint8_t first, std::uint8_t last) {
  const std::size_t shape = ShapeBit(length, first, last);
  set.shapes[shape / 64] |= std::uint64_t{1} << (shape % 64);
}

bool HasShapeBit(const ExclusionSet& set, std::size_t length, std::uint8_t first,
                 std::uint8_t last) {
  const std::size_t shape = ShapeBit(length, first, last);
  return ((set.shapes[shape / 64] >> (shape % 64)) & 1) != 0;
}

// The hash of a key, which is upper-cased already.
std::uint64_t HashOfKey(std::string_view key) {
  PaddedName padded{};
  std::copy(key.begin(), key.end(), padded.begin());
  return UpperCaseAndHash(padded, key.size());
}

// The slot that holds `name`, or the free slot where it would go.
std::size_t SlotOf(const ExclusionSet& set, std::string_view name, std::uint64_t hash) {
  const std::size_t mask = set.slots.size() - 1;
  std::size_t slot = static_cast<std::size_t>(hash) & mask;
  while (set.slots[slot] != 0 && set.keys[set.slots[slot] - 1] != name) slot = (slot + 1) & mask;
  return slot;
}

void PlaceKeys(ExclusionSet& set, std::size_t slot_count) {
  set.slots.assign(slot_count, 0);
  for (std::size_t index = 0; index < set.keys.size(); ++index) {
    const std::string& key = set.keys[index];
    set.slots[SlotOf(set, key, HashOfKey(key))] = static_cast<std::uint32_t>(index + 1);
  }
}

}  // namespace

void AddExcludedName(ExclusionSet& set, std::string_view name) {
  if (name.empty() || name.size() > Str<36>::kCapacity) return;  // matches no stored name
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), UpperCaseLetter);
  if (set.slots.empty()) set.slots.assign(16, 0);
  const std::size_t slot = SlotOf(set, key, HashOfKey(key));
  if (set.slots[slot] != 0) return;  // named before
  set.keys.push_back(key);
  set.slots[slot] = static_cast<std::uint32_t>(set.keys.size());
  if (2 * set.keys.size() > set.slots.size()) PlaceKeys(set, 2 * set.slots.size());
  SetShapeBit(set, key.size(), static_cast<std::uint8_t>(key.front()),
              static_cast<std::uint8_t>(key.back()));
}

ExclusionSet MakeExclusionSet(const std::vector<std::string>& names) {
  ExclusionSet set;
  for (const std::string& name : names) AddExcludedName(set, name);
  return set;
}

bool IsExcluded(const ExclusionSet& set, const Str<36>& stored_name) {
  const std::size_t length = std::min<std::size_t>(stored_name.length, Str<36>::kCapacity);
  if (length == 0 || set.keys.empty()) return false;
  const auto upper = [](std::uint8_t byte) {
    return static_cast<std::uint8_t>(UpperCaseLetter(static_cast<char>(byte)));
  };
  if (!HasShapeBit(set, length, upper(stored_name.chars[0]),
                   upper(stored_name.chars[length - 1]))) {
    return false;
  }
  PaddedName name{};
  std::copy_n(stored_name.chars.begin(), length, name.begin());
  const std::uint64_t hash = UpperCaseAndHash(name, length);
  const std::string_view text(reinterpret_cast<const char*>(name.data()), length);
  return set.slots[SlotOf(set, text, hash)] != 0;
}

}  // namespace zarvine
