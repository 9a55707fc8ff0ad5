// Warnings of a generation run: things that are not failures but that the sysop would want to
// know. Each is one line starting "zarvine: warning: "; the run still succeeds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"
#include "base/top_lists.h"
#include "screen/composition.h"

namespace zarvine {

/// Makes a path or a name readable in a message line (control bytes and bytes that are not
/// UTF-8 shown as \xNN).
using MessageEscaper = std::function<std::string(std::string_view)>;

/// An active bulletin and the host path the run writes it to.
struct BulletinTarget {
  int bulletin = 0;  // 1..5
  std::string path;
};

/// What tells the file a bulletin path writes from any other: the path's name is found without
/// regard to case; a file that exists is named by its real path (every link resolved); one that
/// does not yet exist (or that a dangling link names) by the real path of its folder and its name
/// in capitals, so that two names differing only in case, which the second write would find as
/// the file the first created, count as one. Identities of existing and new files never match.
std::string HostFileIdentity(const std::string& path, const FileSystem& files = {});

/// Bulletins that write the same file, in the order given.
struct SharedFile {
  std::vector<int> bulletins;  // two or more
  int writer = 0;              // the last of them: the file is written once, with its bytes
  std::string path;            // the writer's path
};

/// Groups the targets whose `identify` agree (HostFileIdentity for the real files). Targets no
/// other shares are left out; groups come in the order of their first bulletin.
std::vector<SharedFile> FindSharedFiles(
    const std::vector<BulletinTarget>& targets,
    const std::function<std::string(const std::string& path)>& identify);

/// True when bulletin b shares its file with a later bulletin, which writes it instead: b is
/// neither composed into the file nor written.
bool WrittenWithAnother(const std::vector<SharedFile>& shared, int bulletin);

/// For a bulletin NAME.ASC: the NAME.ANS in the same folder (found without regard to case, a
/// plain file, links followed), which the BBS shows instead to callers with ANSI. The folder is
/// the one the path names, not that of a link's target: it is where the BBS looks.
std::optional<std::string> FindAnsBeside(const std::string& asc_path, const FileSystem& files = {});

/// The warning for the lists that do not all reach the bulletin's screen (ListsCutOff); empty
/// when every list fits.
std::string CutOffWarning(int bulletin, std::string_view path, const BulletinLayout& layout,
                          const std::array<std::uint8_t, kListCount>& user_counts,
                          const MessageEscaper& show);

/// The warning for bulletins that share one file.
std::string SharedFileWarning(const SharedFile& shared, const MessageEscaper& show);

/// The warning for a bulletin hidden by the .ANS file beside it.
std::string AnsWarning(int bulletin, std::string_view path, std::string_view ans_path,
                       const MessageEscaper& show);

}  // namespace zarvine
