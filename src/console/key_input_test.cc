/*
 * Runs the key decoder over scripts of raw bytes and compares the keys, interrupts and suspensions
 * that come out with an expected string. Two tables, one for each key mode, go through Decode,
 * which makes a fresh decoder for each row, so no state carries over between rows. The last test
 * drives decoders by hand, because Decode's joined string cannot show which call gave a key or
 * whether the decoder was waiting.
 */
#include "console/key_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvine {
namespace {

// Feeds each chunk in turn, with a timeout after each one; the keys come back as their bytes and
// an interrupt as "<INT>" and a suspension as "<STOP>".
std::string Decode(KeyMode mode, const std::vector<std::string>& chunks) {
  KeyDecoder decoder = MakeKeyDecoder(mode);
  std::string keys;
  // Gathers the results of all the feed calls in order. An event of kind kNone adds nothing, so a
  // swallowed sequence shows only in what is absent from the string.
  auto take = [&](KeyEvent event) {
    if (event.kind == KeyEvent::Kind::kKey) keys += static_cast<char>(event.key);
    if (event.kind == KeyEvent::Kind::kInterrupt) keys += "<INT>";
    if (event.kind == KeyEvent::Kind::kSuspend) keys += "<STOP>";
  };
  for (const std::string& chunk : chunks) {
    for (char byte : chunk) take(FeedKeyByte(decoder, static_cast<std::uint8_t>(byte)));
    // The timeout puts the decoder back in its ground state but leaves after_cr alone; that is why
    // the text chunks "a\r" and "\nb" still give a single Enter.
    take(FeedKeyTimeout(decoder));
  }
  // The last chunk's timeout has already settled a pending ESC, so this adds no key here. The last
  // test checks the key that FeedKeyEnd itself can give.
  take(FeedKeyEnd(decoder));
  return keys;
}

struct Case {
  const char* label;
  std::vector<std::string> chunks;  // a timeout follows each chunk
  // Expected result in Decode's notation: Enter is \r whichever byte caused it, and a UTF-8
  // character is one code page 437 byte.
  std::string keys;
};

TEST(KeyDecoderTest, TerminalKeys) {
  // Some literals are split because a \x escape takes in every hex digit after it: unsplit, "\x03"
  // and "b" would be read as one escape. As a worked row, C2 BB starts with bits 0x02, and (0x02
  // << 6) | 0x3B gives U+00BB, which is 0xAF in code page 437.
  const Case cases[] = {
      {"letters", {"abc"}, "abc"},
      {"CR is Enter", {"\r"}, "\r"},
      {"LF is Enter", {"\n"}, "\r"},
      {"DEL and BS are Backspace", {"\x7F\x08"}, "\b\b"},
      {"Ctrl-C interrupts",
       {"a\x03"
        "b"},
       "a<INT>b"},
      {"Ctrl-Z suspends, and the keys after it still count",
       {"a\x1A"
        "b"},
       "a<STOP>b"},
      {"other control keys pass", {"\t\x01"}, "\t\x01"},
      // UTF-8 to code page 437.
      {"» typed", {"\xC2\xBB"}, "\xAF"},
      {"■ typed", {"\xE2\x96\xA0"}, "\xFE"},
      {"é typed", {"\xC3\xA9"}, "\x82"},
      {"█ typed", {"\xE2\x96\x88"}, "\xDB"},
      {"€ has no code page 437 form",
       {"a\xE2\x82\xAC"
        "b"},
       "ab"},
      {"emoji has none either",
       {"\xF0\x9F\x98\x80"
        "b"},
       "b"},
      // Malformed UTF-8 is dropped; a byte that cuts a character short counts on its own.
      {"stray continuation",
       {"\x80"
        "a"},
       "a"},
      {"cut short by a letter",
       {"\xC3"
        "a"},
       "a"},
      {"cut short by a timeout",
       {"\xE2\x96",
        "\xA0"
        "a"},
       "a"},
      {"overlong two bytes",
       {"\xC0\xAF"
        "a"},
       "a"},
      {"overlong three bytes",
       {"\xE0\x80\xAF"
        "a"},
       "a"},
      {"surrogate",
       {"\xED\xA0\x80"
        "a"},
       "a"},
      {"beyond U+10FFFF",
       {"\xF4\x90\x80\x80"
        "a"},
       "a"},
      {"never a lead byte",
       {"\xFF\xFE"
        "a"},
       "a"},
      // Sequences are swallowed whole.
      {"arrow up", {"\x1B[Ax"}, "x"},
      {"arrows one after another", {"\x1B[A\x1B[B\x1B[C\x1B[Dx"}, "x"},
      {"F5", {"\x1B[15~x"}, "x"},
      {"shift-F5", {"\x1B[15;2~x"}, "x"},
      {"F1 as SS3", {"\x1BOPx"}, "x"},
      {"F1 on the Linux console", {"\x1B[[Ax"}, "x"},
      {"Alt-x", {"\x1Bxy"}, "y"},
      {"Alt with a UTF-8 key", {"\x1B\xC2\xBBy"}, "y"},
      {"bracketed paste markers", {"\x1B[200~hi\x1B[201~"}, "hi"},
      {"terminal report ending in BEL", {"\x1B]0;title\x07z"}, "z"},
      {"terminal report ending in ESC \\", {"\x1B]0;t\x1B\\z"}, "z"},
      {"sequence cut by a control key", {"\x1B[1\r"}, "\r"},
      {"sequence cut by a timeout", {"\x1B[", "A"}, "A"},
      {"Ctrl-C inside a sequence", {"\x1B[1\x03"}, "<INT>"},
      {"Ctrl-C right after ESC", {"\x1B\x03"}, "<INT>"},
      {"Ctrl-Z inside a sequence", {"\x1B[1\x1A"}, "<STOP>"},
      {"Ctrl-Z right after ESC", {"\x1B\x1A"}, "<STOP>"},
      {"Ctrl-Z inside a terminal report", {"\x1B]0;t\x1Az"}, "<STOP>z"},
      // ESC alone.
      {"lone ESC then the timeout",
       {"\x1B", "a"},
       "\x1B"
       "a"},
      {"ESC twice", {"\x1B\x1B"}, "\x1B\x1B"},
  };
  // EXPECT_EQ rather than ASSERT_EQ: a failing row reports its label and the rows after it still
  // run.
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(KeyMode::kTerminal, c.chunks), c.keys) << c.label;
  }
}

TEST(KeyDecoderTest, TextKeys) {
  // Each CR sets after_cr anew, and only an LF directly behind it is skipped: CR CR LF gives
  // Enter, Enter, nothing. With a key between, as in "\rx\n", the flag is cleared and the LF is an
  // Enter again.
  const Case cases[] = {
      {"a script", {"1y\rABC\r"}, "1y\rABC\r"},
      {"CR LF is one Enter", {"a\r\nb"}, "a\rb"},
      {"LF alone is Enter", {"a\nb\n"}, "a\rb\r"},
      {"LF CR LF", {"\n\r\n"}, "\r\r"},
      {"CR CR LF", {"\r\r\n"}, "\r\r"},
      {"LF after CR is skipped across reads", {"a\r", "\nb"}, "a\rb"},
      {"an LF later is Enter again", {"\rx\n"}, "\rx\r"},
      {"BS and DEL are Backspace", {"\x08\x7F"}, "\b\b"},
      {"ESC is always Esc", {"\x1B[A"}, "\x1B[A"},
      {"Ctrl-C and Ctrl-Z are just control keys", {"\x03\x1A"}, "\x03\x1A"},
      {"UTF-8", {"\xC2\xBB\xE2\x96\xA0"}, "\xAF\xFE"},
      {"no code page 437 form",
       {"\xE2\x82\xAC"
        "a"},
       "a"},
      {"malformed",
       {"\xC3"
        "a\x80"},
       "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(KeyMode::kText, c.chunks), c.keys) << c.label;
  }
}

TEST(KeyDecoderTest, OnlyAPendingSequenceWaitsForTheTimeout) {
  KeyDecoder terminal = MakeKeyDecoder(KeyMode::kTerminal);
  EXPECT_FALSE(KeyDecoderWaiting(terminal));
  // No key yet: the ESC may be the start of a sequence, so the decoder holds it in kEscape.
  EXPECT_EQ(FeedKeyByte(terminal, 0x1B), KeyEvent{});
  EXPECT_TRUE(KeyDecoderWaiting(terminal));
  EXPECT_EQ(FeedKeyTimeout(terminal), (KeyEvent{KeyEvent::Kind::kKey, 27}));
  EXPECT_FALSE(KeyDecoderWaiting(terminal));

  // At the end of input a pending ESC is the Esc key as well.
  EXPECT_EQ(FeedKeyByte(terminal, 0x1B), KeyEvent{});
  EXPECT_EQ(FeedKeyEnd(terminal), (KeyEvent{KeyEvent::Kind::kKey, 27}));

  KeyDecoder text = MakeKeyDecoder(KeyMode::kText);
  // Text mode gives Esc at once and stays in the ground state, so a reader has no timeout to wait
  // for.
  EXPECT_EQ(FeedKeyByte(text, 0x1B), (KeyEvent{KeyEvent::Kind::kKey, 27}));
  EXPECT_FALSE(KeyDecoderWaiting(text));
}

}  // namespace
}  // namespace zarvine
