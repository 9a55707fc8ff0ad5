/*
 * Checks which text reaches a plain output when a program writes through the console. Each test
 * connects the console's text hook to a PlainText, writes, and then calls PlainTextEnd, since a
 * last row without an LF is still held there. The last test adds scripted keys, so that the echo
 * of line input passes through the same hook.
 */
#include "console/plain_text.h"

#include <gtest/gtest.h>

#include <string>

#include "console/memory_console.h"

namespace zarvine {
namespace {

// A console whose text hook collects plain text into `out`.
void CollectPlainText(Console& console, PlainText& text, std::string& out) {
  // Both references are kept by the hook, so text and out must live as long as the console may
  // still write.
  console.backend.text = [&text, &out](std::uint8_t character, const ConsoleScreen& screen) {
    PlainTextCharacter(text, character, screen, out);
  };
}

TEST(PlainTextTest, TheCompletionLineAloneIsPrinted) {
  Console console;
  PlainText text;
  std::string out;
  CollectPlainText(console, text, out);
  ShowImage(console, FilledImage(Cell{0xB1, 0x78}));  // a banner: not printed
  GotoXY(console, 1, 1);
  Flush(console);
  GotoXY(console, 1, 17);
  SetAttribute(console, 137);
  // 27 + 20 + 6 = 53 characters, short of column 80, so the line does not end by wrapping. The
  // leading spaces stay and the six at the end are trimmed.
  Write(console, std::string(27, ' ') + "\xFE OutPut Completed \xFE" + std::string(6, ' '));
  WriteChar(console, 7);
  WriteChar(console, 10);
  // The LF before this has already ended the line and reset the collector, so nothing is left to
  // print and no blank line follows.
  EndLine(console);
  PlainTextEnd(text, out);
  EXPECT_EQ(out, "                           \xE2\x96\xA0 OutPut Completed \xE2\x96\xA0\n");
}

TEST(PlainTextTest, LinesEndAtLineFeedsRowChangesAndColumn80) {
  struct Case {
    const char* label;
    void (*write)(Console&);
    const char* out;
  } cases[] = {
      {"a message, LF, CR LF",
       [](Console& c) {
         Write(c, "Type it.");
         WriteChar(c, 10);
         EndLine(c);
       },
       "Type it.\n"},
      {"two columns of one row, then another row",
       [](Console& c) {
         GotoXY(c, 1, 8);
         Write(c, "[A]   10");
         // The first text fills indexes 0 to 7 and column 13 is index 12, so four spaces fill the
         // gap.
         GotoXY(c, 13, 8);
         Write(c, "Top Posters");
         GotoXY(c, 1, 9);
         Write(c, "[B]   5");
       },
       "[A]   10    Top Posters\n[B]   5\n"},
      {"CR writes over the line", [](Console& c) { Write(c, "abc\rX\n"); }, "Xbc\n"},
      {"control codes are not printed; their cells stay blank",
       [](Console& c) {
         // The b is expected at index 3: two of the three control codes take up a cell, which
         // becomes a space when b extends the line.
         Write(c,
               "a\x01\x07\x1B"
               "b");
       },
       "a  b\n"},
      {"wrapping after column 80", [](Console& c) { Write(c, std::string(80, 'a') + "bb"); },
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nbb\n"},
      {"trailing spaces trimmed, written blanks kept", [](Console& c) { Write(c, "x   \n   \n"); },
       "x\n\n"},
      {"clearing prints nothing",
       [](Console& c) {
         ClearScreen(c);
         EndLine(c);
       },
       ""},
      {"code page 437 as UTF-8", [](Console& c) { Write(c, "\xAF \xC4\xDB"); },
       "\xC2\xBB \xE2\x94\x80\xE2\x96\x88\n"},
  };
  for (const Case& c : cases) {
    Console console;
    PlainText text;
    std::string out;
    CollectPlainText(console, text, out);
    c.write(console);
    PlainTextEnd(text, out);
    EXPECT_EQ(out, c.out) << c.label;
  }
}

TEST(PlainTextTest, LineInputPrintsWhatIsLeftOfTheLine) {
  // The \b removes the d, leaving "abc"; the ESC discards the 12, so the number read is 7.
  Console console = MakeMemoryConsole(
      "abd\bc\r12\x1B"
      "7\r");
  PlainText text;
  std::string out;
  CollectPlainText(console, text, out);
  Write(console, "Name \xAF ");
  EXPECT_EQ(ReadLine(console), std::optional<std::string>("abc"));
  Write(console, "Count \xAF ");
  EXPECT_EQ(ReadNumber(console), std::optional<std::int32_t>(7));
  PlainTextEnd(text, out);
  EXPECT_EQ(out, "Name \xC2\xBB abc\nCount \xC2\xBB 7\n");
}

}  // namespace
}  // namespace zarvine
