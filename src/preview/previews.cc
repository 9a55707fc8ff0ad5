#include "preview/previews.h"

#include <unistd.h>

#include <array>
#include <cstdint>

#include "base/cp437.h"
#include "base/file_io.h"

#if ZARVINE_HAVE_ANSILOVE
#include <ansilove.h>
#include <sys/mman.h>
#endif

namespace zarvine {
namespace {

// The 16 colours of the VGA text palette, in DOS order (6 is brown, not dark yellow).
constexpr std::array<const char*, 16> kVgaColours = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

void AppendEscaped(std::string& out, std::string_view text) {
  for (const char byte : text) {
    switch (byte) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += byte;
    }
  }
}

// "-" is standard output; a FIFO or a device is written through; a file is replaced atomically.
bool WritePreviewOutput(const std::string& path, std::string_view bytes, std::string* error) {
  if (path == "-") return WriteToDescriptor(STDOUT_FILENO, bytes, error);
  return WriteThroughOrReplace(path, bytes, error);
}

}  // namespace

#if ZARVINE_HAVE_ANSILOVE

bool WritePngPreview(const ScreenImage& image, const std::string& path, std::string* error) {
  // The binary loader reads the image as a .BIN file: character and attribute per cell, 80 cells
  // to a row. Rendered in memory, so the file is written in one atomic replacement.
  std::array<std::uint8_t, kScreenImageSize> bin = image.bytes;
  ansilove_ctx context;
  ansilove_options options;
  if (ansilove_init(&context, &options) != 0) {
    *error = "cannot start libansilove";
    return false;
  }
  options.columns = kScreenColumns;
  options.font = ANSILOVE_FONT_CP437;  // the VGA's 8x16 font
  options.bits = 8;                    // 8-pixel cells: 640x400, as the picture promises
  // Without iCE colours, bit 7 is blink and the background has bits 4-6 only: a blinking cell
  // is drawn as it shows in its visible phase, never on a bright background a caller never sees.
  options.icecolors = false;
  context.buffer = bin.data();
  context.length = bin.size();
  context.maplen = 0;
  const bool rendered = ansilove_binary(&context, &options) == 0 && context.png.buffer != nullptr &&
                        context.png.length > 0;
  std::string png;
  if (rendered) {
    png.assign(reinterpret_cast<const char*>(context.png.buffer),
               static_cast<std::size_t>(context.png.length));
  } else {
    *error = std::string("cannot render the picture: ") + ansilove_error(&context);
  }
  // The buffer is ours, not a mapping of libansilove's: keep ansilove_clean from unmapping it.
  context.buffer = static_cast<std::uint8_t*>(MAP_FAILED);
  context.maplen = 0;
  ansilove_clean(&context);
  if (!rendered) return false;
  return WritePreviewOutput(path, png, error);
}

#else

bool WritePngPreview(const ScreenImage&, const std::string&, std::string* error) {
  *error = "PNG output needs libansilove";
  return false;
}

#endif

std::string HtmlPreview(const ScreenImage& image, std::string_view title) {
  std::string html;
  html.reserve(80 * 1024);
  html +=
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>";
  AppendEscaped(html, title);
  // Every cell is a fixed 9x16 box, the VGA's text-mode cell, so the screen is exactly 720x400
  // pixels at the page's top left whatever font the browser finds. The glyph box is clipped to
  // the cell, so box-drawing lines meet their neighbours.
  html +=
      "</title>\n"
      "<style>\n"
      "html,body{margin:0;padding:0;background:#000000}\n"
      ".screen{display:grid;grid-template-columns:repeat(80,9px);"
      "grid-template-rows:repeat(25,16px);width:720px;height:400px;overflow:hidden;"
      "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",\"Courier New\",monospace;"
      "font-size:15px;line-height:16px;white-space:pre}\n"
      ".screen>span{display:block;width:9px;height:16px;overflow:hidden;text-align:center}\n";
  for (int colour = 0; colour < 16; ++colour) {
    html += ".f" + std::to_string(colour) + "{color:" + kVgaColours[colour] + "}\n";
  }
  for (int colour = 0; colour < 8; ++colour) {
    html += ".b" + std::to_string(colour) + "{background:" + kVgaColours[colour] + "}\n";
  }
  // VGA blink: 16 frames shown, 16 hidden, at 70 frames a second.
  html +=
      ".k{animation:blink 0.457s step-end infinite}\n"
      "@keyframes blink{50%{color:transparent}}\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<div class=\"screen\">\n";
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell cell = image.At(column, row);
      html += "<span class=\"f" + std::to_string(cell.attribute & 0x0F) + " b" +
              std::to_string((cell.attribute >> 4) & 0x07);
      if (cell.attribute & 0x80) html += " k";
      html += "\">";
      std::string glyph;
      AppendUtf8(glyph, Cp437ToUnicode(cell.character));
      AppendEscaped(html, glyph);
      html += "</span>";
    }
    html += '\n';
  }
  html +=
      "</div>\n"
      "</body>\n"
      "</html>\n";
  return html;
}

bool WriteHtmlPreview(const ScreenImage& image, std::string_view title, const std::string& path,
                      std::string* error) {
  return WritePreviewOutput(path, HtmlPreview(image, title), error);
}

}  // namespace zarvine
