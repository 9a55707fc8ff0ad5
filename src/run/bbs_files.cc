/*
 * Loads a background screen from disk, tests whether a path is a folder, and backs a BBS held in
 * memory. The first two work through whichever FileSystem they are given. MemoryBbs::Files
 * supplies one over its own tree, and Written and ClearWritten later pick the bulletins out of
 * that same tree.
 */
#include "run/bbs_files.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "base/file_io.h"

namespace zarvine {

ReadOutcome LoadBackground(const std::string& path, ScreenImage* image, std::string* error,
                           const FileSystem& files) {
  std::string bytes;
  std::string reason;
  switch (ReadFileStart(path, kScreenImageSize, &bytes, &reason, files)) {
    case ReadOutcome::kMissing:
      *error = "cannot open: " + reason;
      return ReadOutcome::kMissing;
    case ReadOutcome::kFailed:
    case ReadOutcome::kDamaged:  // not given by the file reader
      *error = "cannot read: " + reason;
      return ReadOutcome::kFailed;
    case ReadOutcome::kRead:
      break;
  }
  // The image is touched only after this check, so a failed load leaves it as it was; 3999 bytes
  // give kDamaged.
  if (bytes.size() < kScreenImageSize) {
    *error = "too short: " + std::to_string(bytes.size()) + " bytes, a background needs " +
             std::to_string(kScreenImageSize);
    return ReadOutcome::kDamaged;
  }
  std::copy_n(bytes.begin(), kScreenImageSize, image->bytes.begin());
  return ReadOutcome::kRead;
}

bool IsBbsDirectory(const std::string& directory, const FileSystem& files) {
  const std::string found = FindPathIgnoringCase(directory, files);
  FileStatus status;
  // An empty search result is checked as the current directory.
  return StatusOf(files, found.empty() ? "." : found, &status) == 0 &&
         status.type == FileType::kDirectory;
}

FileSystem MemoryBbs::Files() {
  for (const std::string& directory : directories) PutMemoryFolder(tree, directory);
  for (const auto& [path, bytes] : files) PutMemoryFile(tree, path, bytes);
  // The result refers to this object's tree, so the object must outlive it and stay in place.
  return FileSystem{&tree};
}

namespace {

// The match is case-sensitive, and a folder named X.ASC does not count.
bool IsBulletin(const std::string& path, const MemoryNode& node) {
  return node.type == FileType::kRegular && path.ends_with(".ASC");
}

}  // namespace

std::map<std::string, std::string> MemoryBbs::Written() const {
  std::map<std::string, std::string> written;
  for (const auto& [path, node] : tree.nodes) {
    if (!IsBulletin(path, node)) continue;
    // The key loses its first character: "/BULL1.ASC" becomes "BULL1.ASC".
    written[path.substr(1)] = std::string(node.file->bytes->begin(), node.file->bytes->end());
  }
  return written;
}

// Bulletins that Files put in from the initial files go too; calling Files again restores those.
void MemoryBbs::ClearWritten() {
  std::erase_if(tree.nodes,
                [](const auto& entry) { return IsBulletin(entry.first, entry.second); });
}

}  // namespace zarvine
