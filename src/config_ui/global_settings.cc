/*
 * Runs the global settings dialogue as one straight sequence: the path, the header number, then
 * the four line colours, with a sample line drawn before the colour prompts. Each accepted answer
 * goes straight into the caller's Settings, so answers given before input stops stay in the record
 * when the function returns false. Nothing here writes the settings to disk.
 */
#include "config_ui/global_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/text.h"
#include "config_ui/dialogue.h"
#include "screen/builtin_screens.h"

namespace zarvine {

namespace {

// The names of LineColors[1..4] in the prompts.
constexpr std::array<const char*, 4> kColorLabels = {"RANK ", "NAME ", "POINT", "SCORE"};

}  // namespace

std::uint8_t ColorAnswer(std::string_view line) {
  // Going through unsigned keeps the low bits of a negative number: -1 becomes 0xFFFFFFFF and
  // gives 127, while 200 gives 72.
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(WholeNumber(line)) & 0x7F);
}

bool EditGlobalSettings(Console& console, Settings& settings) {
  ConfigRecord& config = settings.config;

  ClearScreen(console);
  SetAttribute(console, kPromptAttribute);
  Write(console,
        "Enter your RENEGADE Path-Name, Including filename,\r\n"
        "For example : 'C:\\BBS\\RENEGADE.DAT'.");
  EndLine(console);
  if (!config.SystemFilePath.Text().empty()) {
    Write(console, "[CR = '" + config.SystemFilePath.Text() + "']\r\n");
  }
  Prompt(console, "\xAF ");
  const std::optional<std::string> path = ReadLine(console);
  if (!path) return false;
  // Enter alone keeps the stored path, even when that is empty.
  if (!path->empty()) config.SystemFilePath.Assign(UpperCaseText(*path));

  ShowImage(console, HeaderSampleScreen());
  GotoXY(console, 1, 24);
  Prompt(console, "Choose Header Number \xAF ");
  const std::optional<std::int32_t> style = ReadNumber(console);
  if (!style) return false;
  // Only the low byte is kept: 266 is stored as 10.
  config.HeaderStyle = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*style) & 0xFF);

  // The sample shows the colours as they stand now; it is not drawn again after the answers.
  ClearScreen(console);
  SetAttribute(console, kPromptAttribute);
  Write(console, "This is a sample Bulletin Line : ");
  EndLine(console);
  SetAttribute(console, config.LineColors[0]);
  Write(console, "1.  ");
  SetAttribute(console, config.LineColors[1]);
  Write(console, "USER");
  SetAttribute(console, config.LineColors[2]);
  Write(console, std::string(34, '.'));
  SetAttribute(console, config.LineColors[3]);
  Write(console, "100");
  // The line feed and EndLine together leave row 3 blank under the sample, so the colour prompts
  // start on row 4.
  Write(console, kLF);
  EndLine(console);

  for (std::size_t i = 0; i < kColorLabels.size(); ++i) {
    Prompt(console, std::string("Enter the ") + kColorLabels[i] + " Color Attribute <0-127> [CR='" +
                        SpacesToZeros(RightAligned(config.LineColors[i], 3)) + "'] \xAF ");
    const std::optional<std::string> answer = ReadLine(console);
    if (!answer) return false;
    if (!answer->empty()) config.LineColors[i] = ColorAnswer(*answer);
  }
  return true;
}

}  // namespace zarvine
