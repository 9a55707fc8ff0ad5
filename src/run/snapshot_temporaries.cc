/*
 * Deletes leftover snapshot temporaries and reports through the warnings list what it removed or
 * could not remove. RemoveSnapshotTemporaries works out the folders behind ZARVINE.SNP and the
 * same name with .OLD, opens them, and has TemporariesIn collect the matching names before it
 * unlinks them. Listing, checking and deleting go through one folder descriptor, so they keep
 * meaning the same folder even if its path is renamed meanwhile.
 */
#include "run/snapshot_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/file_io.h"
#include "base/message_text.h"
#include "stats/snapshot_file.h"

namespace zarvine {
namespace {

constexpr char kWarning[] = "zarvine: warning: ";

// The folder the temporaries of `path` are made in: that of the file its links end at, or its
// own when they cannot be followed.
std::string TemporaryFolder(const std::string& path) {
  ReplaceTarget target;
  std::string ignored;
  return DirectoryPart(FindReplaceTarget(path, &target, &ignored) ? target.path : path);
}

bool IsTemporaryName(std::string_view name) {
  return name.starts_with(kSnapshotTemporaryPrefix) ||
         name.starts_with(kOldSnapshotTemporaryPrefix);
}

// The regular files of the folder with a temporary's name, in byte order.
std::vector<std::string> TemporariesIn(int folder) {
  std::vector<std::string> names;
  // closedir also closes the descriptor the listing took over, so it gets a duplicate and the
  // caller's own stays open for unlinkat.
  const int listed = ::dup(folder);
  if (listed < 0) return names;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!IsTemporaryName(name)) continue;
    struct stat status {};
    // A symbolic link is judged as itself, so one with a matching name is not listed and stays.
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      names.push_back(name);
    }
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void RemoveSnapshotTemporaries(const std::string& settings_directory,
                               std::vector<std::string>* warnings) {
  const std::string snapshot = PathInDirectory(settings_directory, kSnapshotFileName);
  std::vector<std::string> folders = {TemporaryFolder(snapshot),
                                      TemporaryFolder(snapshot + ".OLD")};
  // Going through the same folder twice would repeat the warning for a file that cannot be
  // removed.
  if (folders[1] == folders[0]) folders.pop_back();
  std::string removed;
  for (const std::string& folder : folders) {
    const int descriptor =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) continue;
    for (const std::string& name : TemporariesIn(descriptor)) {
      const std::string shown = ShowInMessage(folder + name);
      // A file that vanished since the listing (ENOENT) is neither warned about nor counted as
      // removed.
      if (::unlinkat(descriptor, name.c_str(), 0) == 0) {
        removed += (removed.empty() ? "" : ", ") + shown;
      } else if (errno != ENOENT) {
        warnings->push_back(
            std::string(kWarning) + "cannot remove " + shown +
            ", left beside ZARVINE.SNP by a run that was stopped: " + ErrnoText(errno));
      }
    }
    ::close(descriptor);
  }
  if (!removed.empty()) {
    warnings->push_back(std::string(kWarning) + "removed what a run that was stopped left beside " +
                        "ZARVINE.SNP: " + removed);
  }
}

}  // namespace zarvine
