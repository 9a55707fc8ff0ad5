/*
 * Decodes PNG files through libpng into packed RGB bytes that can be probed pixel by pixel, and
 * manages directories for test output. A failed decode returns false with libpng's message, while
 * a directory that cannot be created shows only as an empty path.
 */
#include "preview/png_for_tests.h"

#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace zarvine {

std::uint32_t DecodedPng::Pixel(int x, int y) const {
  // A real colour fills only the low 24 bits, so this value matches none.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;  // no such pixel
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) *
                         3;
  return (std::uint32_t{rgb[at]} << 16) | (std::uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

bool DecodePngFile(const std::string& path, DecodedPng* png, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    *error = image.message;
    return false;
  }
  // Must be set before the buffer is sized: PNG_IMAGE_SIZE depends on it and then counts three
  // bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  png->width = static_cast<int>(image.width);
  png->height = static_cast<int>(image.height);
  png->rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (png_image_finish_read(&image, nullptr, png->rgb.data(), 0, nullptr) == 0) {
    *error = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "zarvine-preview-XXXXXX").string();
  // mkdtemp replaces the X's in place; if it fails, path stays empty and the destructor removes
  // nothing.
  if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> DirectoryEntries(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting makes whole lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zarvine
