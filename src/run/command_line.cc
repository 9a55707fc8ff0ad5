/*
 * Reduces argv to its first word and sorts that word into a long option or a command path by its
 * second character and by any "/" or "-" in it.
 */
#include "run/command_line.h"

#include "base/text.h"

namespace zarvine {

std::string FirstArgument(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  const auto separates = [](char character) { return static_cast<unsigned char>(character) <= 32; };
  std::size_t start = 0;
  while (start < line.size() && separates(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !separates(line[end])) ++end;
  // With nothing but separators, start equals the line's size, where substr still gives an empty
  // string.
  return line.substr(start, end - start);
}

std::optional<char> OptionLetter(std::string_view argument) {
  if (argument.size() < 2) return std::nullopt;
  return UpperCaseLetter(argument[1]);
}

LongOption ChooseLongOption(std::string_view argument) {
  if (argument == "--help") return LongOption::kHelp;
  if (argument == "--version") return LongOption::kVersion;
  return LongOption::kNone;
}

CommandPath ChooseCommandPath(std::string_view argument) {
  // An absent letter equals no character, so a lone "C" passes both letter tests and means
  // generation.
  const std::optional<char> letter = OptionLetter(argument);
  if (letter == 'C') return CommandPath::kConfiguration;
  if (letter == '?' || letter == 'H') return CommandPath::kHelp;
  if (argument.find_first_of("/-") != std::string_view::npos) return CommandPath::kUnrecognized;
  return CommandPath::kGeneration;
}

}  // namespace zarvine
