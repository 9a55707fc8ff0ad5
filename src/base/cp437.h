// Code page 437, the character set of every screen and file, to and from Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvine {

/// The Unicode code point a PC text screen shows for the byte (0 shows as a space).
char32_t Cp437ToUnicode(std::uint8_t byte);

/// The byte whose glyph is the code point; none when code page 437 has no such character.
/// ASCII maps to itself.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

/// Appends the code point as UTF-8.
void AppendUtf8(std::string& out, char32_t code_point);

/// The code page 437 text as UTF-8, each byte shown by its screen glyph.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace zarvine
