// Test support: PNG files decoded to RGB pixels, and a temporary directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarvine {

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row by row from the top left

  /// The pixel at (x, y), counted from 0, as 0xRRGGBB.
  std::uint32_t Pixel(int x, int y) const;
};

/// Decodes the PNG file; false (with `error` set) when it cannot be read or is no PNG.
bool DecodePngFile(const std::string& path, DecodedPng* png, std::string* error);

/// A fresh directory under the system's temporary directory, removed with all it holds when the
/// value goes out of scope.
struct TemporaryDirectory {
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  std::string path;
};

/// The names in the directory, sorted.
std::vector<std::string> DirectoryEntries(const std::string& path);

}  // namespace zarvine
