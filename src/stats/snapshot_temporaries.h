// What a run stopped by a kill or a power cut can leave beside ZARVINE.SNP, and its removal by the
// next run.
#pragma once

#include <string>
#include <vector>

#include "base/file_system.h"

namespace zarvine {

/// The names of the temporaries a run makes beside ZARVINE.SNP: the new file while it is written
/// (".ZARVINE.SNP-" and six characters) and the second name of the old file while it becomes
/// ZARVINE.SNP.OLD (".ZARVINE.SNP.OLD-" and the process number and a count).
inline constexpr char kSnapshotTemporaryPrefix[] = ".ZARVINE.SNP-";
inline constexpr char kOldSnapshotTemporaryPrefix[] = ".ZARVINE.SNP.OLD-";

/// Removes the regular files whose names start with one of the two prefixes from the folders a
/// run makes them in: that of ZARVINE.SNP in `settings_directory` ("" for the current one), or of
/// the file at the end of its links, and the same for ZARVINE.SNP.OLD. No other name, no other
/// folder, nothing that is not a regular file (a link, a directory) is touched. Only a run that no
/// other run can be working beside (it holds the settings folder's lock) may call it. Adds one
/// warning naming what was removed, and one for each file that could not be.
void RemoveSnapshotTemporaries(const std::string& settings_directory,
                               std::vector<std::string>* warnings, const FileSystem& files = {});

}  // namespace zarvine
