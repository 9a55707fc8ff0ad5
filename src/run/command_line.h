// The command line: only the first argument counts, and of it only the option letter and
// whether it holds "/" or "-".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvine {

enum class CommandPath {
  kConfiguration,  // option letter "C": the menus
  kHelp,           // option letter "?" or "H"
  kUnrecognized,   // any other argument holding "/" or "-"
  kGeneration,     // everything else, no argument included
};

/// The two long options, recognised before everything else.
enum class LongOption {
  kNone,
  kHelp,     // "--help": the help, as "/?" gives it
  kVersion,  // "--version": "zarvine VERSION"
};

/// The first argument as a DOS command line gives it: argv[1..] joined by spaces, then the first
/// run of characters above the space (codes up to 32 separate arguments). Empty when there is
/// none.
std::string FirstArgument(int argc, const char* const* argv);

/// The argument's second character with "a".."z" upper-cased; none for fewer than two.
std::optional<char> OptionLetter(std::string_view argument);

/// "--help" or "--version" when the first argument is exactly that (lower case), else kNone.
LongOption ChooseLongOption(std::string_view argument);

/// The path the argument selects, the cases tested in the order of the enum.
CommandPath ChooseCommandPath(std::string_view argument);

}  // namespace zarvine
