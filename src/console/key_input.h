// Key decoding: bytes from the keyboard (or from a text stream standing in for it) turned into
// the code page 437 keys the console reads. A pure state machine, fed one byte or one timeout at
// a time; it does no I/O, so every sequence is tested without a terminal.
#pragma once

#include <cstdint>

namespace zarvine {

enum class KeyMode {
  // A terminal in raw mode: UTF-8 characters, escape sequences (cursor and function keys,
  // Alt-key, bracketed-paste markers) swallowed whole, a lone ESC is Esc once the timeout
  // passes, Ctrl-C interrupts.
  kTerminal,
  // Keys read from text that is not a terminal: UTF-8 characters, CR or LF is Enter (an LF right
  // after a CR is skipped), ESC is always Esc; no sequences are decoded.
  kText,
};

struct KeyEvent {
  enum class Kind { kNone, kKey, kInterrupt, kSuspend };
  Kind kind = Kind::kNone;
  std::uint8_t key = 0;  // for kKey: code page 437, Enter 13, Backspace 8, Esc 27
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct KeyDecoder {
  enum class State {
    kGround,
    kUtf8,           // inside a multi-byte UTF-8 character
    kEscape,         // after ESC, waiting to see whether a sequence follows
    kCsi,            // ESC [ ... up to the final byte
    kLinuxFunction,  // ESC [ [ x: the Linux console's F1..F5, one more byte
    kSs3,            // ESC O ... up to the final byte
    kString,         // ESC ] / ESC P / ESC _ / ESC ^ / ESC X ... up to BEL or ESC backslash
    kStringEscape,   // ESC inside a string: a backslash ends it
  };
  KeyMode mode = KeyMode::kTerminal;
  State state = State::kGround;
  char32_t code_point = 0;
  int utf8_needed = 0;     // continuation bytes still to come
  int utf8_length = 0;     // length of the character being read, for the overlong check
  bool utf8_drop = false;  // the character is part of an Alt-key and is dropped when complete
  bool csi_empty = true;   // no byte after ESC [ yet
  bool after_cr = false;   // text mode: the last byte was CR
};

inline KeyDecoder MakeKeyDecoder(KeyMode mode) {
  KeyDecoder decoder;
  decoder.mode = mode;
  return decoder;
}

/// Feeds one byte; gives the key it completes, if any.
KeyEvent FeedKeyByte(KeyDecoder& decoder, std::uint8_t byte);

/// True while a timeout would change the outcome: a lone ESC waits to become Esc, and a
/// sequence or character cut short is dropped.
bool KeyDecoderWaiting(const KeyDecoder& decoder);

/// No byte came within the ESC timeout: a pending ESC becomes the Esc key; a cut sequence or
/// character is dropped.
KeyEvent FeedKeyTimeout(KeyDecoder& decoder);

/// The input has ended: as a timeout, then the decoder is back at rest.
KeyEvent FeedKeyEnd(KeyDecoder& decoder);

}  // namespace zarvine
