#include "console/key_input.h"

#include "base/cp437.h"

namespace zarvine {
namespace {

using State = KeyDecoder::State;

constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kBackspaceByte = 0x08;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kEscapeByte = 0x1B;
constexpr std::uint8_t kDelete = 0x7F;

constexpr std::uint8_t kEnterKey = 13;
constexpr std::uint8_t kBackspaceKey = 8;
constexpr std::uint8_t kEscKey = 27;

KeyEvent Key(std::uint8_t key) { return KeyEvent{KeyEvent::Kind::kKey, key}; }
KeyEvent Nothing() { return KeyEvent{}; }
KeyEvent Suspend() { return KeyEvent{KeyEvent::Kind::kSuspend, 0}; }

void Reset(KeyDecoder& decoder) {
  decoder.state = State::kGround;
  decoder.utf8_needed = 0;
  decoder.utf8_drop = false;
}

void StartUtf8(KeyDecoder& decoder, std::uint8_t byte, bool drop) {
  char32_t bits = 0;
  const int count = Utf8ContinuationCount(byte, &bits);
  if (count < 1) {
    Reset(decoder);  // never starts a multi-byte character: ignored
    return;
  }
  decoder.state = State::kUtf8;
  decoder.code_point = bits;
  decoder.utf8_needed = count;
  decoder.utf8_length = count + 1;
  decoder.utf8_drop = drop;
}

KeyEvent FinishUtf8(KeyDecoder& decoder) {
  const char32_t code_point = decoder.code_point;
  const bool drop = decoder.utf8_drop;
  const int length = decoder.utf8_length;
  Reset(decoder);
  if (drop || !IsUtf8Character(code_point, length)) return Nothing();
  std::optional<std::uint8_t> byte = UnicodeToCp437(code_point);
  if (!byte) return Nothing();  // no code page 437 form
  return Key(*byte);
}

KeyEvent Ground(KeyDecoder& decoder, std::uint8_t byte) {
  const bool text = decoder.mode == KeyMode::kText;
  const bool after_cr = decoder.after_cr;
  decoder.after_cr = false;
  if (byte >= 0x80) {
    StartUtf8(decoder, byte, false);
    return Nothing();
  }
  switch (byte) {
    case kCarriageReturn:
      decoder.after_cr = text;
      return Key(kEnterKey);
    case kLineFeed:
      if (text && after_cr) return Nothing();  // CR LF is one Enter
      return Key(kEnterKey);
    case kBackspaceByte:
    case kDelete:
      return Key(kBackspaceKey);
    case kEscapeByte:
      if (text) return Key(kEscKey);
      decoder.state = State::kEscape;
      return Nothing();
    case kCtrlC:
      if (!text) return KeyEvent{KeyEvent::Kind::kInterrupt, 0};
      return Key(byte);
    case kCtrlZ:
      if (!text) return Suspend();
      return Key(byte);
    default:
      return Key(byte);
  }
}

KeyEvent AfterEscape(KeyDecoder& decoder, std::uint8_t byte) {
  switch (byte) {
    case '[':
      decoder.state = State::kCsi;
      decoder.csi_empty = true;
      return Nothing();
    case 'O':
      decoder.state = State::kSs3;
      return Nothing();
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
      decoder.state = State::kString;
      return Nothing();
    case kEscapeByte:
      // Esc pressed twice: the first is a key of its own, the second waits like the first did.
      return Key(kEscKey);
    case kCtrlC:
      Reset(decoder);
      return KeyEvent{KeyEvent::Kind::kInterrupt, 0};
    case kCtrlZ:
      Reset(decoder);
      return Suspend();
    default:
      // Alt with a key: the pair is one key without a character. A UTF-8 character after the
      // ESC is read to its end and dropped with it.
      if (byte >= 0x80) {
        StartUtf8(decoder, byte, true);
      } else {
        Reset(decoder);
      }
      return Nothing();
  }
}

// Inside ESC [ or ESC O: parameter bytes 0x30-0x3F and intermediate bytes 0x20-0x2F go on, a
// final byte 0x40-0x7E ends the sequence. Anything else cuts it short and counts on its own.
KeyEvent InSequence(KeyDecoder& decoder, std::uint8_t byte) {
  const bool first = decoder.csi_empty;
  decoder.csi_empty = false;
  if (byte >= 0x20 && byte <= 0x3F) return Nothing();
  if (byte >= 0x40 && byte <= 0x7E) {
    if (decoder.state == State::kCsi && first && byte == '[') {
      decoder.state = State::kLinuxFunction;
      return Nothing();
    }
    Reset(decoder);
    return Nothing();
  }
  Reset(decoder);
  return Ground(decoder, byte);
}

KeyEvent InString(KeyDecoder& decoder, std::uint8_t byte) {
  if (decoder.state == State::kStringEscape) {
    if (byte == '\\') {
      Reset(decoder);
      return Nothing();
    }
    decoder.state = State::kString;
  }
  if (byte == 0x07) {
    Reset(decoder);
  } else if (byte == kEscapeByte) {
    decoder.state = State::kStringEscape;
  } else if (byte == kCtrlC) {
    Reset(decoder);
    return KeyEvent{KeyEvent::Kind::kInterrupt, 0};
  } else if (byte == kCtrlZ) {
    Reset(decoder);
    return Suspend();
  }
  return Nothing();
}

}  // namespace

KeyEvent FeedKeyByte(KeyDecoder& decoder, std::uint8_t byte) {
  switch (decoder.state) {
    case State::kGround:
      return Ground(decoder, byte);
    case State::kUtf8:
      if (!IsUtf8Continuation(byte)) {
        // The character was cut short: it is dropped, and this byte counts on its own.
        Reset(decoder);
        return Ground(decoder, byte);
      }
      decoder.code_point = (decoder.code_point << 6) | (byte & 0x3F);
      if (--decoder.utf8_needed == 0) return FinishUtf8(decoder);
      return Nothing();
    case State::kEscape:
      return AfterEscape(decoder, byte);
    case State::kCsi:
    case State::kSs3:
      return InSequence(decoder, byte);
    case State::kLinuxFunction:
      Reset(decoder);
      if (byte < 0x20 || byte >= 0x7F) return Ground(decoder, byte);
      return Nothing();
    case State::kString:
    case State::kStringEscape:
      return InString(decoder, byte);
  }
  return Nothing();
}

bool KeyDecoderWaiting(const KeyDecoder& decoder) { return decoder.state != State::kGround; }

KeyEvent FeedKeyTimeout(KeyDecoder& decoder) {
  const bool lone_escape = decoder.state == State::kEscape;
  Reset(decoder);
  return lone_escape ? Key(kEscKey) : Nothing();
}

KeyEvent FeedKeyEnd(KeyDecoder& decoder) {
  KeyEvent event = FeedKeyTimeout(decoder);
  decoder.after_cr = false;
  return event;
}

}  // namespace zarvine
