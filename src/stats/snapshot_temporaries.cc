/*
 * Deletes leftover temporaries from the folders that ZARVINE.SNP and ZARVINE.SNP.OLD lead to once
 * their links are followed. Each folder is listed, filtered and sorted in full before the first
 * removal in it. A failed removal adds its warning at once, while successes are gathered into a
 * single warning at the end.
 */
#include "stats/snapshot_temporaries.h"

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
std::string TemporaryFolder(const std::string& path, const FileSystem& files) {
  ReplaceTarget target;
  std::string ignored;
  // Callers append names to this folder directly, so it must be empty or end in a slash.
  return DirectoryPart(FindReplaceTarget(path, &target, &ignored, files) ? target.path : path);
}

bool IsTemporaryName(std::string_view name) {
  return name.starts_with(kSnapshotTemporaryPrefix) ||
         name.starts_with(kOldSnapshotTemporaryPrefix);
}

// The regular files of the folder with a temporary's name, in byte order.
std::vector<std::string> TemporariesIn(const std::string& folder, const FileSystem& files) {
  std::vector<std::string> names;
  std::vector<std::string> listed;
  // A folder that cannot be listed counts as one without temporaries, and no warning is given.
  if (ListFolder(files, folder, &listed) != 0) return names;
  for (const std::string& name : listed) {
    if (!IsTemporaryName(name)) continue;
    FileStatus status;
    // The status is that of the name itself, so a link to a regular file is not taken for one. A
    // name whose status cannot be read is skipped.
    if (LinkStatusOf(files, folder + name, &status) == 0 && status.type == FileType::kRegular) {
      names.push_back(name);
    }
  }
  // '-' sorts before '.', so ".ZARVINE.SNP-a1B2c3" comes ahead of ".ZARVINE.SNP.OLD-4242-0" in the
  // warning.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void RemoveSnapshotTemporaries(const std::string& settings_directory,
                               std::vector<std::string>* warnings, const FileSystem& files) {
  const std::string snapshot = PathInDirectory(settings_directory, kSnapshotFileName);
  std::vector<std::string> folders = {TemporaryFolder(snapshot, files),
                                      TemporaryFolder(snapshot + ".OLD", files)};
  // Without this, a shared folder would be gone through twice and each file that cannot be removed
  // would be reported twice.
  if (folders[1] == folders[0]) folders.pop_back();
  std::string removed;
  for (const std::string& folder : folders) {
    for (const std::string& name : TemporariesIn(folder, files)) {
      const std::string shown = ShowInMessage(folder + name);
      const int failed = RemoveName(files, folder + name);
      // ENOENT means the name has gone since the listing: it is neither reported as a failure nor
      // counted as removed.
      if (failed == 0) {
        removed += (removed.empty() ? "" : ", ") + shown;
      } else if (failed != ENOENT) {
        warnings->push_back(
            std::string(kWarning) + "cannot remove " + shown +
            ", left beside ZARVINE.SNP by a run that was stopped: " + ErrnoText(failed));
      }
    }
  }
  if (!removed.empty()) {
    warnings->push_back(std::string(kWarning) + "removed what a run that was stopped left beside " +
                        "ZARVINE.SNP: " + removed);
  }
}

}  // namespace zarvine
