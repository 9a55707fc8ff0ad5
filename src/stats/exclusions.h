// Callers kept off every list by name (ZARVINE.INI's `exclude`): a set of names in the form a
// stored name is compared in, cheap enough to ask for every record of a large user file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/str.h"

namespace zarvine {

/// Names as code page 437 bytes, ASCII letters upper-cased, 1..36 bytes. Filled by
/// AddExcludedName only.
struct ExclusionSet {
  std::vector<std::string> keys;  // distinct, in the order first added
  // Open addressing over `keys`: 1 + the key's index, 0 for a free slot. A power of two in size,
  // at most half full.
  std::vector<std::uint32_t> slots;
  // A quick first test: for each key the bit of its length, first and last byte is set, so most
  // names that match no key are told apart without being copied or hashed.
  std::array<std::uint64_t, 64> shapes{};
};

/// Adds a name given as code page 437 bytes; ASCII letters are upper-cased. An empty name or one
/// longer than 36 bytes can match no stored name and is not added.
void AddExcludedName(ExclusionSet& set, std::string_view name);

/// The set of `names`, each added with AddExcludedName.
ExclusionSet MakeExclusionSet(const std::vector<std::string>& names);

/// True when the stored name (its first min(length, 36) bytes, before any byte is made safe),
/// ASCII letters upper-cased, equals a name of the set. No allocation; with an empty set one
/// test, and for most names no key shares its length, first and last byte with, one more.
bool IsExcluded(const ExclusionSet& set, const Str<36>& stored_name);

}  // namespace zarvine
