// zarvine-view: a bulletin (.ASC, pipe codes) or a background (.BIN, one raw 80x25 screen) shown
// as the screen a caller would see, in colour on a terminal and as plain text anywhere else.
#pragma once

#include <string>

#include "base/screen_image.h"

namespace zarvine {

/// The largest pipe-code file the viewer reads; a bulletin is a few kilobytes.
inline constexpr std::size_t kViewerFileLimit = 16 * 1024 * 1024;

enum class ViewKind {
  kPipeCode,  // any name not ending in ".BIN"
  kBinary,    // ".BIN" in any case
};

/// The kind of file by its extension, case-insensitive.
ViewKind ViewKindOf(const std::string& path);

/// Reads the file as its kind says. A .BIN gives its first 4000 bytes; one shorter than that is
/// an error. On failure `error` holds one line naming the file and the reason.
bool LoadViewImage(const std::string& path, ScreenImage* image, std::string* error);

/// The title of a page showing the file: its base name, not the folders it was given with,
/// its bytes shown as error lines show names (valid UTF-8, no control byte).
std::string PageTitle(const std::string& path);

/// The screen as UTF-8 text: one line per row, each ended by LF, with trailing spaces trimmed;
/// the blank rows at the bottom are left out (a blank screen gives "").
std::string PlainScreenText(const ScreenImage& image);

/// The terminal bytes that show the screen through the console's terminal backend, at the top
/// of a terminal of the given size, with the cursor left on the line below it.
std::string TerminalScreenText(const ScreenImage& image, int terminal_columns, int terminal_rows);

}  // namespace zarvine
