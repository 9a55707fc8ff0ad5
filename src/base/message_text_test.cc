/*
 * Compares the text that error lines get for raw names and paths with exact expected strings. Two
 * tests call ShowInMessage directly, with short edge cases and with one long input; the third
 * reaches it through FileNameWithPath and NameWithPath, which pass both their parts to it. The
 * tests share no state.
 */
#include "base/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvine {
namespace {

using namespace std::string_literals;  // "...\0..."s keeps the NUL

TEST(MessageTextTest, ShowsEveryByteAndSendsNoControlByteRaw) {
  struct Case {
    const char* label;
    // A std::string, not a pointer, so that the NUL row keeps its length: as a C string it would
    // end at "bbs/".
    std::string bytes;
    std::string shown;
  };
  // Escaping goes byte by byte after a broken lead: in E2 82 "Z" the lead needs three bytes, "Z"
  // is no continuation, so E2 is escaped, then 82 alone, and "Z" stays. The CSI literal is split
  // because \x would take the "2" as a further hex digit.
  const Case cases[] = {
      {"plain path", "bbs/data/USERS.DAT", "bbs/data/USERS.DAT"},
      {"backslash kept", "C:\\RENEGADE\\DATA\\", "C:\\RENEGADE\\DATA\\"},
      {"NUL inside, the rest kept", "bbs/\0data/"s, "bbs/\\x00data/"},
      {"ESC", "A\x1B[2JB", "A\\x1B[2JB"},
      {"tab and line end", "a\tb\r\n", "a\\x09b\\x0D\\x0A"},
      {"DEL", "x\x7F", "x\\x7F"},
      {"space and tilde are printable", " ~", " ~"},
      {"u umlaut in UTF-8", "M\xC3\xBCller", "M\xC3\xBCller"},
      {"u umlaut in Latin-1, not UTF-8", "M\xFCller", "M\\xFCller"},
      {"CP437 box corner", "\xC9\xCD", "\\xC9\\xCD"},
      {"euro sign", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"four bytes, U+1F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"cut short at the end", "ab\xE2\x82", "ab\\xE2\\x82"},
      {"cut short before ASCII", "\xE2\x82Z", "\\xE2\\x82Z"},
      {"lone continuation byte", "\x80", "\\x80"},
      {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"U+10FFFF itself", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"C1 control CSI in UTF-8",
       "\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},
      {"no-break space after the C1 range", "\xC2\xA0", "\xC2\xA0"},
      {"byte 255", "\xFF", "\\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowInMessage(c.bytes), c.shown) << c.label;
  }
}

TEST(MessageTextTest, LongInputIsNeverCut) {
  // 601 bytes go in and 604 come out, the NUL becoming four characters.
  const std::string bytes = std::string(300, 'a') + '\0' + std::string(300, 'b');
  EXPECT_EQ(ShowInMessage(bytes), std::string(300, 'a') + "\\x00" + std::string(300, 'b'));
}

// A file named in an error line: the name alone when the path is nothing more, else the name
// with the path; both shown as ShowInMessage shows them.
TEST(MessageTextTest, NamesAFileWithItsPathWhereThePathSaysMore) {
  struct Case {
    std::string_view name, path, expected;
  };
  // The path is compared as text, before escaping: "./USERS.DAT" differs from "USERS.DAT" and is
  // shown.
  const Case cases[] = {
      {"ZARVINE.SNP", "ZARVINE.SNP", "ZARVINE.SNP"},
      {"ZARVINE.SNP", "bbs/ZARVINE.SNP", "ZARVINE.SNP (bbs/ZARVINE.SNP)"},
      {"USERS.DAT", "./USERS.DAT", "USERS.DAT (./USERS.DAT)"},
      {"A\x1B.DAT", "d\x1B/A\x1B.DAT", "A\\x1B.DAT (d\\x1B/A\\x1B.DAT)"},
      {"A\x1B.DAT", "A\x1B.DAT", "A\\x1B.DAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileNameWithPath(c.name, c.path), c.expected) << c.path;
  }
  // NameWithPath itself makes no comparison, so equal parts appear twice.
  EXPECT_EQ(NameWithPath("RENEGADE.DAT", "RENEGADE.DAT"), "RENEGADE.DAT (RENEGADE.DAT)");
}

}  // namespace
}  // namespace zarvine
