// Bulletins as pictures and web pages, for looking at them without dialling into the BBS.
#pragma once

#include <string>
#include <string_view>

#include "base/screen_image.h"

namespace zarvine {

/// Where the previews go: `path` "-" is standard output; a FIFO or a device (a terminal,
/// /dev/null, /dev/stdout) is written through; anything else is replaced atomically, a symbolic
/// link's target in its place (a directory or a socket is refused, "not a regular file").

/// Writes the screen as a 640x400 PNG (8x16 VGA font and palette). On failure `error` holds the
/// reason.
bool WritePngPreview(const ScreenImage& image, const std::string& path, std::string* error);

/// One self-contained HTML page: the 80x25 cells in a monospace grid, the 16 VGA colours,
/// blink as a CSS animation, titled with `title`.
std::string HtmlPreview(const ScreenImage& image, std::string_view title);

/// Writes HtmlPreview. On failure `error` holds the reason.
bool WriteHtmlPreview(const ScreenImage& image, std::string_view title, const std::string& path,
                      std::string* error);

}  // namespace zarvine
