// Fuzz target: the viewer's pipe-code reader on arbitrary .ASC bytes. Every input gives a screen,
// and its cells stay on the screen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "preview/pipe_code_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const zarvine::ScreenImage image = zarvine::ReadPipeCodeBulletin(bytes);
  // Use every cell, so that the sanitizers see the whole image.
  unsigned sum = 0;
  for (const std::uint8_t byte : image.bytes) sum += byte;
  static volatile unsigned sink = 0;
  sink = sink + sum;
  return 0;
}
