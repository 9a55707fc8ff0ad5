// The BBS's files as a generation run reads them, beside what stats/ reads (RENEGADE.DAT,
// USERS.DAT, ZARVINE.SNP): the .BIN backgrounds and the bulletin directory's check. Every file is
// reached through a FileSystem (base/file_system.h): the host's for the program, a tree in memory
// for the tests and the fuzzer, with the same code above it. MemoryBbs fills such a tree.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/file_system.h"
#include "base/screen_image.h"

namespace zarvine {

/// The first 4000 bytes of a .BIN; anything but kRead leaves the image as it was (kDamaged: too
/// short). On failure `error` holds the reason without the file's name ("cannot open: ...", "too
/// short: 12 bytes, ...").
ReadOutcome LoadBackground(const std::string& path, ScreenImage* image, std::string* error,
                           const FileSystem& files);

/// True when a directory FindStoredPath found names a directory (its names matched without
/// regard to case); "" is the current directory.
bool IsBbsDirectory(const std::string& directory, const FileSystem& files);

/// A BBS held in memory, for the tests and the fuzzer: the files (path -> bytes, their folders
/// made as needed) and the folders to put into the tree before a run, relative to its current
/// directory "/".
struct MemoryBbs {
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::set<std::string> directories;
  MemoryTree tree;

  /// Puts the files and folders into the tree (over what a run left there) and hands it out.
  FileSystem Files();

  /// The bulletins in the tree (regular files whose names end with ".ASC"), by path from "/"
  /// without the leading "/".
  std::map<std::string, std::string> Written() const;

  /// Removes those bulletins.
  void ClearWritten();
};

}  // namespace zarvine
