#include "run/bbs_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "run/warnings.h"
#include "stats/user_file.h"

namespace zarvine {
namespace {

// A background's bytes: the first 4000 of them, or kShort.
ReadOutcome TakeBackground(std::span<const std::uint8_t> bytes, ScreenImage& image,
                           std::string* error) {
  if (bytes.size() < kScreenImageSize) {
    *error = "too short: " + std::to_string(bytes.size()) + " bytes, a background needs " +
             std::to_string(kScreenImageSize);
    return ReadOutcome::kDamaged;
  }
  std::copy_n(bytes.begin(), kScreenImageSize, image.bytes.begin());
  return ReadOutcome::kRead;
}

std::string NoSuchFile() { return "cannot open: No such file or directory"; }

// The first 4000 bytes of a .BIN file on disk.
ReadOutcome LoadBackground(const std::string& path, ScreenImage* image, std::string* error) {
  std::string bytes;
  std::string reason;
  switch (ReadFileStart(path, kScreenImageSize, &bytes, &reason)) {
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
  return TakeBackground(std::span<const std::uint8_t>(
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                        *image, error);
}

bool IsHostDirectory(const std::string& directory) {
  const std::string found = FindPathIgnoringCase(directory);
  struct stat status {};
  return ::stat(found.empty() ? "." : found.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool HoldsControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 32; });
}

}  // namespace

BbsFiles RealBbsFiles(const std::function<bool()>& interrupted) {
  BbsFiles files;
  RecordReadOptions options;
  options.interrupted = interrupted;
  files.load_ini = [](IniSettings* settings, std::string* error) {
    return LoadIni("", settings, error);
  };
  files.find_stored_path = [](StoredPathKind kind, const std::string& stored,
                              const std::string& system_file, DriveFolders& drives,
                              FoundPath* found, PathProblem* problem) {
    return FindStoredPath(kind, stored, system_file, drives, found, problem);
  };
  files.join_file_name = [](const std::string& directory, std::string_view name) {
    return JoinFileName(directory, name);
  };
  files.is_directory = [](const std::string& directory) { return IsHostDirectory(directory); };
  files.find = [](const std::string& path) { return FindPathIgnoringCase(path); };
  files.read_system_file = [](const std::string& path, SystemFileHead* head, std::string* error) {
    return ReadSystemFile(path, head, error);
  };
  files.read_user_file = [options](const std::string& path, const UserRecordLayout& layout,
                                   const UserFilter& filter, RankLists* lists,
                                   UserFileSummary* summary, std::string* error) {
    return ReadUserFile(path, layout, filter, *lists, summary, error, options);
  };
  files.read_user_records = [options](const std::string& path, const RecordVisitor& visitor,
                                      std::uint64_t* length, std::string* error) {
    return ReadRecordFile(path, visitor, options, error, length);
  };
  files.read_background = [](const std::string& path, ScreenImage* image, std::string* error) {
    return LoadBackground(path, image, error);
  };
  files.write_bulletin = [](const std::string& path, const std::string& bytes, std::string* error) {
    return ReplaceFile(path, bytes, /*keep_identical=*/true, error);
  };
  files.identify = [](const std::string& path) { return HostFileIdentity(path); };
  files.find_ans_beside = [](const std::string& asc_path) { return FindAnsBeside(asc_path); };
  return files;
}

BbsFiles MemoryBbsFiles(MemoryBbs& bbs) {
  BbsFiles files;
  files.load_ini = [&bbs](IniSettings* settings, std::string* error) {
    const auto file = bbs.files.find(kIniFileName);
    if (file == bbs.files.end()) {
      *settings = IniSettings{};
      return ReadOutcome::kMissing;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(file->second.data()),
                                 file->second.size());
    return ParseIni(bytes, "", settings, error) ? ReadOutcome::kRead : ReadOutcome::kDamaged;
  };
  files.find_stored_path = [](StoredPathKind kind, const std::string& stored, const std::string&,
                              DriveFolders&, FoundPath* found, PathProblem* problem) {
    if (HoldsControlByte(stored)) {
      *problem = PathProblem{};
      problem->kind = PathProblemKind::kControlByte;
      problem->source = kind == StoredPathKind::kSystemFile ? "ZARVINE.CFG" : "RENEGADE.DAT";
      problem->reason = "holds a control byte";
      return false;
    }
    *found = FoundPath{stored, StoredPathRoute::kHostPath};
    return true;
  };
  files.join_file_name = [](const std::string& directory, std::string_view name) {
    return directory + std::string(name);
  };
  files.is_directory = [&bbs](const std::string& directory) {
    return directory.empty() || bbs.directories.contains(directory);
  };
  files.find = [](const std::string& path) { return path; };
  files.read_system_file = [&bbs](const std::string& path, SystemFileHead* head,
                                  std::string* error) {
    const auto file = bbs.files.find(path);
    if (file == bbs.files.end()) {
      *error = NoSuchFile();
      return false;
    }
    if (file->second.size() < kSystemRecordSize) {
      *error = "too short: " + std::to_string(file->second.size()) + " bytes, a system record is " +
               std::to_string(kSystemRecordSize);
      return false;
    }
    head->size = file->second.size();
    head->record.assign(file->second.begin(), file->second.begin() + kSystemRecordSize);
    return true;
  };
  files.read_user_file = [&bbs](const std::string& path, const UserRecordLayout& layout,
                                const UserFilter& filter, RankLists* lists,
                                UserFileSummary* summary, std::string* error) {
    const auto file = bbs.files.find(path);
    if (file == bbs.files.end()) {
      *error = NoSuchFile();
      return false;
    }
    const UserFileSummary seen = OfferUserRecords(file->second, *lists, layout, filter);
    if (summary != nullptr) *summary = seen;
    return true;
  };
  files.read_user_records = [&bbs](const std::string& path, const RecordVisitor& visitor,
                                   std::uint64_t* length, std::string* error) {
    const auto file = bbs.files.find(path);
    if (file == bbs.files.end()) {
      *error = NoSuchFile();
      return false;
    }
    const std::vector<std::uint8_t>& bytes = file->second;
    const std::uint64_t records = bytes.size() / visitor.record_size;
    if (visitor.checkpoint) visitor.checkpoint();
    if (records > visitor.first_record) {
      visitor.visit(bytes.data() + visitor.first_record * visitor.record_size,
                    static_cast<std::size_t>(records - visitor.first_record), visitor.first_record);
    }
    if (length != nullptr) *length = bytes.size();
    return true;
  };
  files.read_background = [&bbs](const std::string& path, ScreenImage* image, std::string* error) {
    const auto file = bbs.files.find(path);
    if (file == bbs.files.end()) {
      *error = NoSuchFile();
      return ReadOutcome::kMissing;
    }
    return TakeBackground(file->second, *image, error);
  };
  files.write_bulletin = [&bbs](const std::string& path, const std::string& bytes, std::string*) {
    const auto old = bbs.written.find(path);
    if (old != bbs.written.end() && old->second == bytes) return ReplaceOutcome::kUnchanged;
    bbs.written[path] = bytes;
    return ReplaceOutcome::kWritten;
  };
  files.identify = [](const std::string& path) { return path; };
  files.find_ans_beside = [&bbs](const std::string& asc_path) -> std::optional<std::string> {
    constexpr std::string_view kAsc = ".ASC";
    if (!asc_path.ends_with(kAsc)) return std::nullopt;
    const std::string ans = asc_path.substr(0, asc_path.size() - kAsc.size()) + ".ANS";
    if (bbs.files.count(ans) == 0) return std::nullopt;
    return ans;
  };
  return files;
}

}  // namespace zarvine
