#include "run/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarvine {
namespace {

TEST(CommandLineTest, FirstArgumentIsTheFirstRunAboveTheSpace) {
  struct Case {
    std::vector<const char*> argv;  // after the program name
    const char* expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{"/C"}, "/C"},
      {{"/C", "/?"}, "/C"},  // further arguments are ignored
      {{"", "/?"}, "/?"},    // an empty argument is only a separator
      {{" \t/h x"}, "/h"},   // DOS splits inside a quoted argument too
      {{"a\x01"
        "b"},
       "a"},                 // control codes separate
      {{"\xE9x"}, "\xE9x"},  // bytes above 127 are characters
      {{"   "}, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"zarvine"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    EXPECT_EQ(FirstArgument(static_cast<int>(argv.size()), argv.data()), c.expected)
        << "arguments=" << c.argv.size() << " first=" << (c.argv.empty() ? "" : c.argv[0]);
  }
}

TEST(CommandLineTest, ArgumentSelectsThePath) {
  struct Case {
    const char* argument;
    CommandPath expected;
  };
  const Case cases[] = {
      {"", CommandPath::kGeneration},
      {"/c", CommandPath::kConfiguration},
      {"-C", CommandPath::kConfiguration},
      {"xc", CommandPath::kConfiguration},    // the first character is never looked at
      {"SCAN", CommandPath::kConfiguration},  // letter "C"
      {"/?", CommandPath::kHelp},
      {"-h", CommandPath::kHelp},
      {"/H", CommandPath::kHelp},
      {"/X", CommandPath::kUnrecognized},
      {"a-b", CommandPath::kUnrecognized},  // "-" anywhere
      {"/", CommandPath::kUnrecognized},    // no letter, but a "/"
      {"-", CommandPath::kUnrecognized},
      {"C", CommandPath::kGeneration},        // no letter
      {"HELLO", CommandPath::kGeneration},    // letter "E", no "/" or "-"
      {"/\xE7", CommandPath::kUnrecognized},  // bytes above 127 are not upper-cased
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseCommandPath(c.argument), c.expected) << "argument=" << c.argument;
  }
}

TEST(CommandLineTest, OnlyLatinLettersAreUpperCased) {
  EXPECT_EQ(OptionLetter("/z"), 'Z');
  EXPECT_EQ(OptionLetter("/{"), '{');
  EXPECT_EQ(OptionLetter("/"), std::nullopt);
}

}  // namespace
}  // namespace zarvine
