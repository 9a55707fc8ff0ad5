#include "run/warnings.h"

#include <map>

#include "base/file_io.h"
#include "base/text.h"
#include "screen/fit.h"
#include "screen/sub_bulletins.h"

namespace zarvine {
namespace {

constexpr char kWarning[] = "zarvine: warning: ";
constexpr char kNewFile[] = "new:";  // real paths start with "/", so the two never meet
constexpr int kMostLinks = 40;       // as the kernel allows

std::string NamePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a chain of links ends at (the path itself when it is no link); a chain that cannot
// be followed further ends where it stops.
std::string EndOfLinks(std::string path, const FileSystem& files) {
  for (int links = 0; links < kMostLinks; ++links) {
    FileStatus entry;
    if (LinkStatusOf(files, path, &entry) != 0 || entry.type != FileType::kSymbolicLink) break;
    std::string text;
    if (ReadLinkText(files, path, &text) != 0) break;
    path = !text.empty() && text[0] == '/' ? text : DirectoryPart(path) + text;
  }
  return path;
}

// "A", "A and B", "A, B and C".
std::string Enumeration(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

std::string BulletinLabel(int bulletin, std::string_view path, const MessageEscaper& show) {
  return "bulletin " + std::to_string(bulletin) + " (" + show(path) + ")";
}

}  // namespace

std::string HostFileIdentity(const std::string& path, const FileSystem& files) {
  const std::string found = FindPathIgnoringCase(path, files);
  if (std::optional<std::string> real = ResolvedPath(files, found)) return *real;
  // Not there yet: the write creates the name the links end at, and a later write finds that
  // file under any name equal to it without regard to case.
  const std::string target = EndOfLinks(found, files);
  const std::string directory = DirectoryPart(target);
  const std::optional<std::string> real_directory = ResolvedPath(files, directory);
  return kNewFile + (real_directory ? *real_directory + "/" : directory) +
         UpperCaseText(NamePart(target));
}

std::vector<SharedFile> FindSharedFiles(
    const std::vector<BulletinTarget>& targets,
    const std::function<std::string(const std::string& path)>& identify) {
  std::vector<SharedFile> groups;
  std::map<std::string, std::size_t> group_of;  // identity -> index in groups
  for (const BulletinTarget& target : targets) {
    // groups.size() is the index a new group will get; it is ignored when the identity is already
    // known. The map holds indexes because emplace_back may move the groups in memory.
    const auto [at, added] = group_of.try_emplace(identify(target.path), groups.size());
    if (added) groups.emplace_back();
    SharedFile& group = groups[at->second];
    group.bulletins.push_back(target.bulletin);
    // Each later target overwrites these two, so the last one leaves its number and path.
    group.writer = target.bulletin;
    group.path = target.path;
  }
  // Left until the loop is over, as erasing earlier would shift the indexes in group_of.
  std::erase_if(groups, [](const SharedFile& group) { return group.bulletins.size() < 2; });
  return groups;
}

bool WrittenWithAnother(const std::vector<SharedFile>& shared, int bulletin) {
  for (const SharedFile& group : shared) {
    // The writer is in group.bulletins too, so it must be ruled out before the search below.
    if (group.writer == bulletin) return false;
    for (const int b : group.bulletins) {
      if (b == bulletin) return true;
    }
  }
  return false;
}

std::optional<std::string> FindAnsBeside(const std::string& asc_path, const FileSystem& files) {
  const std::string name = NamePart(asc_path);
  constexpr std::string_view kAsc = ".ASC";
  if (name.size() < kAsc.size() ||
      UpperCaseText(std::string_view(name).substr(name.size() - kAsc.size())) != kAsc) {
    return std::nullopt;
  }
  const std::string ans = FindPathIgnoringCase(
      DirectoryPart(asc_path) + name.substr(0, name.size() - kAsc.size()) + ".ANS", files);
  FileStatus status;
  if (StatusOf(files, ans, &status) != 0 || status.type != FileType::kRegular) return std::nullopt;
  return ans;
}

std::string CutOffWarning(int bulletin, std::string_view path, const BulletinLayout& layout,
                          const std::array<std::uint8_t, kListCount>& user_counts,
                          const MessageEscaper& show) {
  const std::string cut_off = ListsCutOff(layout, user_counts);
  if (cut_off.empty()) return "";
  std::vector<std::string> letters;
  bool too_many = false;  // a list with more users than lines can be drawn
  for (const char letter : cut_off) {
    letters.emplace_back(1, letter);
    // ListOfLetter counts from 1, the array from 0. One list over the limit is enough to add the
    // hint below.
    too_many = too_many ||
               user_counts[static_cast<std::size_t>(ListOfLetter(letter) - 1)] > kMaxDrawnLines;
  }
  const bool one = letters.size() == 1;
  std::string line = kWarning + BulletinLabel(bulletin, path, show) +
                     (one ? ": list " : ": lists ") + Enumeration(letters) +
                     (one ? " does not fit on the screen and is cut off; show fewer users"
                          : " do not fit on the screen and are cut off; show fewer users");
  if (too_many) line += " (at most " + std::to_string(kMaxDrawnLines) + " fit in a list)";
  // Stacked lists can only be made shorter or fewer; placed ones can also be moved.
  if (layout.background == 0) {
    line += " or fewer lists";
  } else {
    line += one ? " or move it" : " or move them";
  }
  return line;
}

std::string SharedFileWarning(const SharedFile& shared, const MessageEscaper& show) {
  std::vector<std::string> numbers;
  for (const int b : shared.bulletins) numbers.push_back(std::to_string(b));
  return kWarning + std::string("bulletins ") + Enumeration(numbers) +
         (numbers.size() == 2 ? " both write " : " all write ") + show(shared.path) +
         "; it is written once, with bulletin " + std::to_string(shared.writer) +
         "; give each bulletin a file name of its own";
}

std::string AnsWarning(int bulletin, std::string_view path, std::string_view ans_path,
                       const MessageEscaper& show) {
  // The name alone is enough, since the label already shows the bulletin's folder.
  const std::string ans_name = show(NamePart(std::string(ans_path)));
  return kWarning + BulletinLabel(bulletin, path, show) + ": the BBS shows " + ans_name +
         " beside it to callers with ANSI, so they never see this bulletin; delete or rename " +
         ans_name;
}

}  // namespace zarvine
