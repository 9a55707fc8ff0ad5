// What every configuration dialogue shares: the prompt and answer colours and the key rule.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "console/console.h"

namespace zarvine {

inline constexpr std::uint8_t kPromptAttribute = 9;  // light blue
inline constexpr std::uint8_t kAnswerAttribute = 3;  // cyan

inline constexpr char kCR[] = "\r";
inline constexpr char kLF[] = "\n";

/// Keys read one at a time are compared upper-cased; only "a".."z" change.
inline std::uint8_t UpperCaseKey(std::uint8_t key) {
  return static_cast<std::uint8_t>(UpperCaseLetter(static_cast<char>(key)));
}

/// Writes a prompt in the prompt colour and leaves the answer colour set for the reply.
inline void Prompt(Console& console, std::string_view text) {
  SetAttribute(console, kPromptAttribute);
  Write(console, text);
  SetAttribute(console, kAnswerAttribute);
}

}  // namespace zarvine
