// Code page 437, the character set of every screen and file, to and from Unicode.
#pragma once

#include <cstddef>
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

/// The first byte of a UTF-8 character: how many continuation bytes must follow it (0 for
/// ASCII), with the code point bits the byte carries in `*bits`; -1 for a byte that never starts
/// a character (a continuation byte, the overlong leads C0 and C1, F5..FF).
int Utf8ContinuationCount(std::uint8_t lead, char32_t* bits);

/// True for a UTF-8 continuation byte, 10xxxxxx.
bool IsUtf8Continuation(std::uint8_t byte);

/// True when `code_point`, assembled from a UTF-8 character of `length` bytes, is a character:
/// not an overlong form, not a surrogate, at most U+10FFFF.
bool IsUtf8Character(char32_t code_point, int length);

/// Decodes the UTF-8 character at `*position` and moves `*position` past the bytes it used.
/// Malformed input gives none: a byte that never starts a character is passed over alone; a
/// character cut short by a byte that is no continuation is dropped up to that byte, which then
/// starts the next character; an overlong form, a surrogate or a code point past U+10FFFF is
/// dropped whole; a character cut short by the end of the text is dropped. At or past the end
/// of the text it gives none and leaves `*position` as it is.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t* position);

/// The UTF-8 text in code page 437: each character as its byte; "?" for a character code page
/// 437 lacks and for each malformed sequence (as `DecodeUtf8` divides them).
std::string Utf8ToCp437(std::string_view text);

}  // namespace zarvine
