#include "stats/safe_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zarvine {
namespace {

struct NameCase {
  std::string stored;
  std::string expected;
  const char* why;
};

TEST(MakeSafeNameTest, ReplacesWhatTheBbsOrATerminalWouldActOn) {
  const std::string name35(35, 'N');
  const std::string name34(34, 'N');
  const NameCase cases[] = {
      {"JOHN DOE", "JOHN DOE", "a plain name"},
      {"", "", "an empty name"},
      {std::string("A\x00"
                   "B\x1F"
                   "C\x7F"
                   "D",
                   7),
       "A?B?C?D", "control bytes and 127"},
      {"100%", "100?", "the start of the BBS's display codes"},
      {"\x80\xFF\x9B", "\x80\xFF\x9B", "bytes above 127 stay"},
      {"EVIL|20", "EVIL?20", "a colour code"},
      {"|07A", "?07A", "a colour code first"},
      {"A|5", "A|5", "one digit is no colour code"},
      {"A|5x", "A|5x", "a digit and a letter"},
      {"A|x5", "A|x5", "a letter first"},
      {"A|", "A|", "a pipe at the end"},
      {"||12", "|?12", "two pipes: only the second starts a code"},
      {"|1|23", "|1?23", "a code inside a failed one"},
      {"|123", "?123", "three digits: the code takes two"},
      {"|%12", "|?12", "a % between: no code, and the % goes"},
      {"^1", "?1", "a scheme colour"},
      {"^^1", "^?1", "two carets: only the second starts a code"},
      {"^x", "^x", "a caret and a letter"},
      {"A^", "A^", "a caret at the end"},
      {"a^1|22^", "a?1?22^", "several codes"},
      {name34 + "|1", name34 + "|1", "a pipe one before the end of a full name"},
      {name34 + "^1", name34 + "?1", "a caret one before the end of a full name"},
      {name35 + "^", name35 + "^", "a caret last in a full name"},
      {name35.substr(2) + "|12", name35.substr(2) + "?12", "a code that ends the full name"},
  };
  for (const NameCase& c : cases) {
    const Str<36> stored = MakeStr<36>(c.stored);
    Str<36> safe;
    safe.chars.fill('*');  // every character past the name must come back zero
    MakeSafeName(stored, safe);
    EXPECT_EQ(safe, MakeStr<36>(c.expected)) << c.why << ": got \"" << safe.Text() << "\"";
  }
}

// Only the name's own bytes count: digits past its stored length, or past the 36 characters a
// stored length above 36 is cut to, are not part of a code.
TEST(MakeSafeNameTest, DigitsPastTheNameDoNotCount) {
  Str<36> stored = MakeStr<36>("AB|1");
  stored.chars[4] = '2';  // junk after the length byte's end, as real files have
  stored.chars[5] = '3';
  Str<36> safe;
  MakeSafeName(stored, safe);
  EXPECT_EQ(safe, MakeStr<36>("AB|1"));

  const std::string full_name = std::string(34, 'N') + "|1";
  Str<36> overlong = MakeStr<36>(full_name);
  overlong.length = 200;  // read as 36: the 37th byte would be the next field
  MakeSafeName(overlong, safe);
  EXPECT_EQ(safe.length, 36);
  EXPECT_EQ(safe.Text(), full_name);
}

TEST(MakeSafeNameTest, WorksInPlace) {
  Str<36> name = MakeStr<36>("||12^^1%");
  MakeSafeName(name, name);
  EXPECT_EQ(name, MakeStr<36>("|?12^?1?"));
}

}  // namespace
}  // namespace zarvine
