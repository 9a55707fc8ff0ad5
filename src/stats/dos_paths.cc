#include "stats/dos_paths.h"

#include <optional>
#include <vector>

#include "base/file_io.h"
#include "base/text.h"

namespace zarvine {
namespace {

constexpr char kUserFileName[] = "USERS.DAT";

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDriveLetter(std::string_view stored) {
  return stored.size() >= 2 && IsAsciiLetter(stored[0]) && stored[1] == ':';
}

bool HasControlByte(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 32) return true;
  }
  return false;
}

bool StatOf(const std::string& path, FileStatus* status, const FileSystem& files) {
  return StatusOf(files, path.empty() ? "." : path, status) == 0;
}

bool IsDirectory(const std::string& path, const FileSystem& files) {
  FileStatus status;
  return StatOf(path, &status, files) && status.type == FileType::kDirectory;
}

bool IsNonDirectory(const std::string& path, const FileSystem& files) {
  FileStatus status;
  return StatOf(path, &status, files) && status.type != FileType::kDirectory;
}

// What a path found under a folder must name: the system file a file, a directory a directory.
// USERS.DAT itself is left to its own open, which reports it by name.
bool NamesWhatItMust(StoredPathKind kind, const std::string& host_path, const FileSystem& files) {
  return kind == StoredPathKind::kSystemFile ? IsNonDirectory(host_path, files)
                                             : IsDirectory(host_path, files);
}

// The DOS text taken as one host path from the current directory counts only when it names what
// it must; a user file directory must also hold USERS.DAT, so a stray file whose name is a whole
// DOS path is never taken for a directory's contents.
bool NamesWhatItMustAsWritten(StoredPathKind kind, const std::string& stored,
                              const FileSystem& files) {
  if (!NamesWhatItMust(kind, stored, files)) return false;
  if (kind != StoredPathKind::kUserFileDir) return true;
  return IsNonDirectory(FindPathIgnoringCase(stored + "/" + kUserFileName, files), files);
}

// The parts of a DOS path split on "\" and "/": empty and "." parts dropped, ".." takes the part
// before it away (at a drive's root it is dropped, as DOS does; in a relative path with nothing
// before it, it is kept).
std::vector<std::string> SplitDosPath(std::string_view text, bool rooted) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of("\\/", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.emplace_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
  return parts;
}

std::string JoinParts(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

// `rest` under `folder`; "" as the folder is the current directory.
std::string Under(const std::string& folder, const std::string& rest) {
  if (folder.empty()) return rest;
  if (rest.empty()) return folder;
  return folder.back() == '/' ? folder + rest : folder + "/" + rest;
}

// A found directory ends with "/", so the file name joined to it lands inside it.
std::string AsFound(StoredPathKind kind, const std::string& host_path) {
  if (kind == StoredPathKind::kSystemFile) return host_path;
  if (host_path.empty()) return "./";
  return host_path.back() == '/' ? host_path : host_path + "/";
}

// The real path of a folder (links resolved), "" when it cannot be had.
std::string RealPathOf(const std::string& path, const FileSystem& files) {
  return ResolvedPath(files, path).value_or(std::string());
}

// RENEGADE.DAT's real folder: a link to the file, or in its folder's path, is followed.
std::string RealFolderOfFile(const std::string& file, const FileSystem& files) {
  const std::string real_file = RealPathOf(file, files);
  if (!real_file.empty()) return FolderOf(real_file);
  return RealPathOf(FolderOf(file), files);
}

// The folder above a real folder; "" above "/".
std::string ParentOf(const std::string& folder) {
  if (folder == "/" || folder.empty()) return std::string();
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

// The path `rest` (parts joined with "/") under `folder`, names matched without regard to case,
// when it names what it must.
std::optional<std::string> FindUnder(StoredPathKind kind, const std::string& folder,
                                     const std::string& rest, const FileSystem& files) {
  const std::string host_path = FindPathIgnoringCase(Under(folder, rest), files);
  if (!NamesWhatItMust(kind, host_path, files)) return std::nullopt;
  return host_path;
}

bool IsAtOrBelow(const std::string& folder, const std::string& top) {
  if (top == "/") return true;
  return folder == top || (folder.size() > top.size() && folder.compare(0, top.size(), top) == 0 &&
                           folder[top.size()] == '/');
}

// With RENEGADE.DAT's letter unknown, the configured drive whose folder holds RENEGADE.DAT is
// its drive (the deepest, should configured folders nest).
char DriveHoldingFolder(const std::string& real_folder, const DriveFolders& drives,
                        const FileSystem& files) {
  char letter = kUnknownDrive;
  std::size_t depth = 0;
  if (real_folder.empty()) return letter;
  for (const auto& [configured_letter, folder] : drives.configured) {
    const std::string real = RealPathOf(folder, files);
    if (real.empty() || !IsAtOrBelow(real_folder, real)) continue;
    if (letter == kUnknownDrive || real.size() > depth) {
      letter = configured_letter;
      depth = real.size();
    }
  }
  return letter;
}

const char* SourceOf(StoredPathKind kind) {
  return kind == StoredPathKind::kSystemFile ? "ZARVINE.CFG" : "RENEGADE.DAT";
}

bool Fail(PathProblemKind problem_kind, StoredPathKind kind, std::string reason,
          PathProblem* problem) {
  *problem = PathProblem{};
  problem->kind = problem_kind;
  problem->source = SourceOf(kind);
  problem->reason = std::move(reason);
  return false;
}

// Step 4: a drive letter or a leading "\".
bool FindOnDrive(StoredPathKind kind, const std::string& stored, const std::string& system_file,
                 DriveFolders& drives, FoundPath* found, PathProblem* problem,
                 const FileSystem& files) {
  const bool lettered = HasDriveLetter(stored);
  // "C:DATA\" (relative to drive C's current folder under DOS) is taken from the drive's root.
  const std::string rest =
      JoinParts(SplitDosPath(std::string_view(stored).substr(lettered ? 2 : 0), true));
  const std::string start = kind == StoredPathKind::kSystemFile
                                ? RealPathOf(".", files)
                                : RealFolderOfFile(system_file, files);
  char letter = lettered
                    ? UpperCaseLetter(stored[0])
                    : (kind == StoredPathKind::kSystemFile ? kUnknownDrive : drives.system_drive);
  if (letter == kUnknownDrive && kind != StoredPathKind::kSystemFile &&
      !drives.found.contains(kUnknownDrive)) {
    letter = DriveHoldingFolder(start, drives, files);
  }

  const auto configured = drives.configured.find(letter);
  if (letter != kUnknownDrive && configured != drives.configured.end()) {
    const std::string& folder = configured->second;
    if (!IsDirectory(folder, files)) {
      Fail(PathProblemKind::kDriveFolderMissing, kind, "the configured drive folder is missing",
           problem);
    } else if (const std::optional<std::string> hit = FindUnder(kind, folder, rest, files)) {
      *found = FoundPath{AsFound(kind, *hit), StoredPathRoute::kOnDrive};
      return true;
    } else {
      Fail(PathProblemKind::kNotUnderDriveFolder, kind, "not under the configured drive folder",
           problem);
    }
    problem->drive = letter;
    problem->folder = folder;
    problem->configured = true;
    return false;
  }

  const auto earlier = drives.found.find(letter);
  if (earlier != drives.found.end()) {
    if (const std::optional<std::string> hit =
            FindUnder(kind, earlier->second.folder, rest, files)) {
      *found = FoundPath{AsFound(kind, *hit), StoredPathRoute::kOnDrive};
      return true;
    }
    Fail(PathProblemKind::kNotUnderDriveFolder, kind, "not under the drive folder found before",
         problem);
    problem->drive = letter;
    problem->folder = earlier->second.folder;
    problem->found_for = earlier->second.found_for;
    return false;
  }

  for (std::string folder = start; !folder.empty(); folder = ParentOf(folder)) {
    if (const std::optional<std::string> hit = FindUnder(kind, folder, rest, files)) {
      drives.found[letter] = FoundDrive{folder, kind};
      *found = FoundPath{AsFound(kind, *hit), StoredPathRoute::kOnDrive};
      return true;
    }
  }
  Fail(PathProblemKind::kNotFound, kind, "not found on this machine", problem);
  problem->drive = letter;
  return false;
}

std::string KindName(StoredPathKind kind) {
  switch (kind) {
    case StoredPathKind::kSystemFile:
      return "system file";
    case StoredPathKind::kUserFileDir:
      return "user file directory";
    case StoredPathKind::kBulletinDir:
      return "bulletin directory";
  }
  return "path";
}

// `"drive C = FOLDER" (the host folder used as drive C:)`, or for a drive whose letter is not
// known, the same for the drive that holds RENEGADE.DAT.
std::string DriveSetting(char drive) {
  if (drive == kUnknownDrive) {
    return "\"drive LETTER = FOLDER\" (the host folder used as the drive that holds RENEGADE.DAT)";
  }
  const std::string letter(1, drive);
  return "\"drive " + letter + " = FOLDER\" (the host folder used as drive " + letter + ":)";
}

std::string DriveName(char drive) {
  return drive == kUnknownDrive ? std::string("RENEGADE.DAT's drive")
                                : "drive " + std::string(1, drive) + ":";
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool FindStoredPath(StoredPathKind kind, const std::string& stored, const std::string& system_file,
                    DriveFolders& drives, FoundPath* found, PathProblem* problem,
                    const FileSystem& files) {
  if (HasControlByte(stored)) {
    return Fail(PathProblemKind::kControlByte, kind, "holds a control byte", problem);
  }
  const bool lettered = HasDriveLetter(stored);
  if (kind == StoredPathKind::kSystemFile) {
    drives.system_drive = lettered ? UpperCaseLetter(stored[0]) : kUnknownDrive;
  }

  // 1: a host path, as the program has always taken it.
  if (!lettered && stored.find('\\') == std::string::npos) {
    *found = FoundPath{
        kind == StoredPathKind::kSystemFile ? FindPathIgnoringCase(stored, files) : stored,
        StoredPathRoute::kHostPath};
    return true;
  }

  // 2: the DOS text itself, when it names what it must.
  if (NamesWhatItMustAsWritten(kind, stored, files)) {
    *found = FoundPath{AsFound(kind, stored), StoredPathRoute::kAsWritten};
    return true;
  }

  // 3: relative ("DATA\"), from RENEGADE.DAT's folder; a host path's leading "/" stays a root.
  if (!lettered && stored[0] != '\\') {
    const bool absolute = stored[0] == '/';
    const std::string folder = absolute                              ? std::string("/")
                               : kind == StoredPathKind::kSystemFile ? std::string()
                                                                     : FolderOf(system_file);
    const std::string rest = JoinParts(SplitDosPath(stored, absolute));
    if (const std::optional<std::string> hit = FindUnder(kind, folder, rest, files)) {
      *found = FoundPath{AsFound(kind, *hit), StoredPathRoute::kFromBbsFolder};
      return true;
    }
    Fail(PathProblemKind::kNotInBbsFolder, kind,
         kind == StoredPathKind::kSystemFile ? "not found from the current directory"
                                             : "not found from RENEGADE.DAT's folder",
         problem);
    problem->folder = folder;
    return false;
  }

  // 4: on a drive.
  return FindOnDrive(kind, stored, system_file, drives, found, problem, files);
}

bool UseSystemFileSetting(const std::string& path, DriveFolders& drives, FoundPath* found,
                          PathProblem* problem) {
  drives.system_drive = kUnknownDrive;
  if (HasControlByte(path)) {
    Fail(PathProblemKind::kControlByte, StoredPathKind::kSystemFile, "holds a control byte",
         problem);
    problem->source = "ZARVINE.INI";
    return false;
  }
  *found = FoundPath{path, StoredPathRoute::kHostPath};
  return true;
}

std::string JoinFileName(const std::string& directory, std::string_view name,
                         const FileSystem& files) {
  std::string joined = directory;
  if (!directory.empty() && directory.back() != '/' && directory.back() != '\\' &&
      IsDirectory(FindPathIgnoringCase(directory, files), files)) {
    joined += '/';
  }
  joined += name;
  return FindPathIgnoringCase(joined, files);
}

std::string StoredPathErrorLine(StoredPathKind kind, const std::string& stored,
                                const PathProblem& problem,
                                const std::function<std::string(std::string_view)>& show) {
  std::string line =
      "zarvine: " + KindName(kind) + " " + show(stored) + " (from " + problem.source + "): ";
  const bool system_file = kind == StoredPathKind::kSystemFile;
  const std::string folder =
      problem.folder.empty() ? std::string("the current directory") : show(problem.folder);
  const std::string setting = "\"drive " + std::string(1, problem.drive) + "\"";
  switch (problem.kind) {
    case PathProblemKind::kControlByte:
      line += "holds a control byte; correct it in ";
      if (problem.source == "ZARVINE.INI") {
        line += "the \"system file\" setting of ZARVINE.INI";
      } else if (system_file) {
        line += "'ZARVINE /C', [G] Global Config.";
      } else {
        line += "the BBS's own configuration";
      }
      break;
    case PathProblemKind::kNotFound:
      if (system_file && problem.drive == kUnknownDrive) {
        line +=
            "not found on this machine; run Zarvine inside the BBS's drive folder, or set "
            "\"system file = PATH\" in ZARVINE.INI";
      } else {
        line += "not found on this machine; set " + DriveSetting(problem.drive) +
                (system_file ? " or \"system file = PATH\"" : "") + " in ZARVINE.INI";
      }
      break;
    case PathProblemKind::kNotInBbsFolder:
      if (system_file) {
        line += "not found in " + folder +
                "; run Zarvine in the folder the BBS starts in, or set \"system file = PATH\" in "
                "ZARVINE.INI";
      } else {
        line += "not found in " + folder +
                ", RENEGADE.DAT's folder, where the BBS's relative paths start; correct it in the "
                "BBS's own configuration";
      }
      break;
    case PathProblemKind::kNotUnderDriveFolder:
      if (problem.configured) {
        line += "not found under " + folder + ", the folder " + setting +
                " names in ZARVINE.INI; correct that setting";
      } else {
        line += "not found under " + folder + ", taken as " + DriveName(problem.drive) +
                " for the " + KindName(problem.found_for) + "; set " + DriveSetting(problem.drive) +
                " in ZARVINE.INI";
      }
      break;
    case PathProblemKind::kDriveFolderMissing:
      line += "the folder " + setting + " names in ZARVINE.INI, " + folder +
              ", is not a folder on this machine; correct that setting";
      break;
  }
  return line;
}

}  // namespace zarvine
