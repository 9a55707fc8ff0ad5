#include "base/message_text.h"

#include <cstdint>
#include <cstring>

namespace zarvine {
namespace {

void AppendHexEscape(std::string& out, std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of `bytes` for a lead byte of 0xC2 or
// more, or 0 when it is not one. The second byte's range rules out overlong forms, surrogates
// and code points past U+10FFFF.
std::size_t ValidSequenceLength(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = at(0);
  std::size_t length = 0;
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // below is overlong
    if (lead == 0xED) second_high = 0x9F;  // above are the surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;   // below is overlong
    if (lead == 0xF4) second_high = 0x8F;  // above is past U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (at(1) < second_low || at(1) > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(at(i))) return 0;
  }
  return length;
}

}  // namespace

std::string ShowInMessage(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++at;
      continue;
    }
    const std::size_t length = byte >= 0x80 ? ValidSequenceLength(bytes.substr(at)) : 0;
    // U+0080..U+009F are C2 80..C2 9F.
    const bool c1_control =
        length == 2 && byte == 0xC2 && static_cast<std::uint8_t>(bytes[at + 1]) <= 0x9F;
    if (length == 0 || c1_control) {
      // One byte at a time: the bytes after a broken lead byte get their own judgement.
      AppendHexEscape(out, byte);
      ++at;
      continue;
    }
    out.append(bytes.substr(at, length));
    at += length;
  }
  return out;
}

std::string ErrnoText(int error_number) { return std::strerror(error_number); }

std::string NameWithPath(std::string_view name, std::string_view path) {
  return ShowInMessage(name) + " (" + ShowInMessage(path) + ")";
}

std::string FileNameWithPath(std::string_view name, std::string_view path) {
  if (path == name) return ShowInMessage(name);
  return NameWithPath(name, path);
}

}  // namespace zarvine
