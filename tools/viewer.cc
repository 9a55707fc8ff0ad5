/*
 * Turns a file name into a screen image, and that image into text. LoadViewImage lets ViewKindOf
 * choose between a raw copy of the bytes and the pipe-code reader, and reports failure through its
 * result and an error line. PlainScreenText and TerminalScreenText work from the filled image
 * alone, so the kind of file no longer matters to them.
 */
#include "tools/viewer.h"

#include <algorithm>
#include <cstdint>

#include "base/cp437.h"
#include "base/file_io.h"
#include "base/message_text.h"
#include "console/console.h"
#include "console/terminal.h"
#include "preview/pipe_code_reader.h"

namespace zarvine {

ViewKind ViewKindOf(const std::string& path) {
  // For a shorter name such as "BIN", size() - 4 would wrap to a huge position and substr would
  // throw.
  if (path.size() < 4) return ViewKind::kPipeCode;
  std::string extension = path.substr(path.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return extension == ".BIN" ? ViewKind::kBinary : ViewKind::kPipeCode;
}

bool LoadViewImage(const std::string& path, ScreenImage* image, std::string* error) {
  const ViewKind kind = ViewKindOf(path);
  // The extra byte tells a bulletin of exactly 16777216 bytes, which is accepted, from a longer
  // one.
  const std::size_t limit = kind == ViewKind::kBinary ? kScreenImageSize : kViewerFileLimit + 1;
  std::string bytes;
  std::string reason;
  if (ReadFileStart(path, limit, &bytes, &reason) != ReadOutcome::kRead) {
    *error = ShowInMessage(path) + ": cannot read: " + reason;
    return false;
  }
  if (kind == ViewKind::kBinary) {
    if (bytes.size() < kScreenImageSize) {
      *error = ShowInMessage(path) + ": too short for a screen: " + std::to_string(bytes.size()) +
               " bytes, a .BIN holds 4000";
      return false;
    }
    std::copy_n(bytes.begin(), kScreenImageSize, image->bytes.begin());
    return true;
  }
  if (bytes.size() > kViewerFileLimit) {
    *error = ShowInMessage(path) + ": too large for a bulletin: more than " +
             std::to_string(kViewerFileLimit) + " bytes";
    return false;
  }
  *image = ReadPipeCodeBulletin(bytes);
  return true;
}

std::string PageTitle(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return ShowInMessage(name.empty() ? path : name);
}

std::string PlainScreenText(const ScreenImage& image) {
  std::string text;
  std::size_t end_of_content = 0;  // the text up to the last row that is not blank
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line;
    std::size_t end_of_line = 0;  // the line up to its last character that is not a space
    for (int column = 1; column <= kScreenColumns; ++column) {
      const char32_t glyph = Cp437ToUnicode(image.At(column, row).character);
      AppendUtf8(line, glyph);
      // Counted in bytes, since one glyph can take three in UTF-8.
      if (glyph != U' ') end_of_line = line.size();
    }
    line.resize(end_of_line);
    text += line;
    text += '\n';
    // With text in rows 1 and 4 only, the end stops after row 4: rows 2 and 3 keep their line
    // feeds and the final resize drops those of rows 5 to 25.
    if (!line.empty()) end_of_content = text.size();
  }
  text.resize(end_of_content);
  return text;
}

std::string TerminalScreenText(const ScreenImage& image, int terminal_columns, int terminal_rows) {
  std::string out;
  TerminalFrame frame;
  Console console;
  // The callback holds references to out and frame, so both must outlive the last Flush.
  console.backend.present = [&](const ConsoleScreen& screen) {
    out += RenderFrame(frame, screen, terminal_columns, terminal_rows, 0);
  };
  ShowImage(console, image);
  GotoXY(console, 1, kScreenRows);
  Flush(console);
  // From column 1 of the last row, a line feed leaves the cursor under the picture.
  out += '\n';
  return out;
}

}  // namespace zarvine
