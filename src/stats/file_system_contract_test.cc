// The one contract of the files: every case runs over the host's files (a fresh folder on disk)
// and over a tree in memory, and must come out the same on both. What runs above the files (the
// path finder, the record reader, the replacement files) then behaves alike over either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/file_system.h"
#include "base/message_text.h"
#include "base/test_directory.h"
#include "stats/record_reader.h"

namespace zarvine {
namespace {

// One side of the contract: the host's files in a fresh folder, or a tree in memory; where the
// test's folder is, and how a test puts things there.
struct Side {
  std::string label;
  std::unique_ptr<TestDirectory> directory;  // the host's
  std::unique_ptr<MemoryTree> tree;          // or the tree's
  std::string root;                          // the test's folder, no closing "/"
  FileSystem files;

  std::string PathOf(const std::string& name) const { return root + "/" + name; }
  void File(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    if (tree) {
      PutMemoryFile(*tree, PathOf(name), bytes, mode);
      return;
    }
    std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(PathOf(name).c_str(), mode);
  }
  void Folder(const std::string& name) {
    if (tree) {
      PutMemoryFolder(*tree, PathOf(name));
    } else {
      ::mkdir(PathOf(name).c_str(), 0755);
    }
  }
  void Link(const std::string& name, const std::string& text) {
    if (tree) {
      PutMemoryLink(*tree, PathOf(name), text);
    } else {
      (void)::symlink(text.c_str(), PathOf(name).c_str());
    }
  }
  void Fifo(const std::string& name) {
    if (tree) {
      PutMemoryFifo(*tree, PathOf(name));
    } else {
      ::mkfifo(PathOf(name).c_str(), 0644);
    }
  }
  // Cuts a file as another program would.
  void Cut(const std::string& name, std::uint64_t size) {
    if (tree) {
      CutMemoryFile(*tree, PathOf(name), size);
    } else {
      (void)::truncate(PathOf(name).c_str(), static_cast<off_t>(size));
    }
  }
};

std::vector<std::unique_ptr<Side>> BothSides() {
  ::umask(022);
  std::vector<std::unique_ptr<Side>> sides;
  auto host = std::make_unique<Side>();
  host->label = "host";
  host->directory = std::make_unique<TestDirectory>();
  host->root = host->directory->path;
  sides.push_back(std::move(host));
  auto memory = std::make_unique<Side>();
  memory->label = "memory";
  memory->tree = std::make_unique<MemoryTree>();
  memory->root = "/test";
  PutMemoryFolder(*memory->tree, memory->root);
  memory->files.memory = memory->tree.get();
  sides.push_back(std::move(memory));
  return sides;
}

std::string Read(const Side& side, const std::string& name) {
  std::string bytes;
  std::string error;
  ReadFileStart(side.PathOf(name), 1 << 22, &bytes, &error, side.files);
  return bytes;
}

std::vector<std::string> Listed(const Side& side, const std::string& name) {
  std::vector<std::string> names;
  EXPECT_EQ(ListFolder(side.files, side.PathOf(name), &names), 0) << side.label;
  std::sort(names.begin(), names.end());
  return names;
}

// Each kind of name, read as a small file is read and looked at as the replacement looks at it.
TEST(FileSystemContract, EachKindOfNameIsReadOrRefusedAlike) {
  struct Case {
    const char* name;
    ReadOutcome outcome;
    std::string error;  // of the read
    std::string bytes;
    FileType type;  // stat, links followed
  };
  const Case cases[] = {
      {"missing", ReadOutcome::kMissing, ErrnoText(ENOENT), "", FileType::kOther},
      {"dir", ReadOutcome::kFailed, kNotRegularFile, "", FileType::kDirectory},
      {"fifo", ReadOutcome::kFailed, kNotRegularFile, "", FileType::kFifo},
      {"plain", ReadOutcome::kRead, "", "PLAIN", FileType::kRegular},
      // chain -> link -> plain, each link's text taken from its own folder
      {"chain", ReadOutcome::kRead, "", "PLAIN", FileType::kRegular},
      {"dir/up", ReadOutcome::kRead, "", "PLAIN", FileType::kRegular},
      {"dangling", ReadOutcome::kMissing, ErrnoText(ENOENT), "", FileType::kOther},
      {"loop", ReadOutcome::kFailed, ErrnoText(ELOOP), "", FileType::kOther},
      {"plain/under", ReadOutcome::kFailed, ErrnoText(ENOTDIR), "", FileType::kOther},
  };
  for (const auto& side : BothSides()) {
    ASSERT_FALSE(side->root.empty());
    side->Folder("dir");
    side->Fifo("fifo");
    side->File("plain", "PLAIN");
    side->Link("link", "plain");
    side->Link("chain", "link");
    side->Link("dir/up", "../chain");
    side->Link("dangling", "nowhere");
    side->Link("loop", "loop2");
    side->Link("loop2", "loop");
    for (const Case& c : cases) {
      const std::string label = side->label + ": " + c.name;
      std::string bytes = "stale";
      std::string error;
      EXPECT_EQ(ReadFileStart(side->PathOf(c.name), 100, &bytes, &error, side->files), c.outcome)
          << label;
      EXPECT_EQ(error, c.error) << label;
      EXPECT_EQ(bytes, c.bytes) << label;
      FileStatus status;
      const int failed = StatusOf(side->files, side->PathOf(c.name), &status);
      EXPECT_EQ(failed == 0, c.type != FileType::kOther) << label;
      if (failed == 0) {
        EXPECT_EQ(status.type, c.type) << label;
      }
    }
    // The links themselves, and where they lead.
    FileStatus link;
    ASSERT_EQ(LinkStatusOf(side->files, side->PathOf("chain"), &link), 0) << side->label;
    EXPECT_EQ(link.type, FileType::kSymbolicLink) << side->label;
    std::string text;
    EXPECT_EQ(ReadLinkText(side->files, side->PathOf("dir/up"), &text), 0) << side->label;
    EXPECT_EQ(text, "../chain") << side->label;
    EXPECT_EQ(ReadLinkText(side->files, side->PathOf("plain"), &text), EINVAL) << side->label;
    const std::optional<std::string> real_root = ResolvedPath(side->files, side->root);
    ASSERT_TRUE(real_root.has_value()) << side->label;
    EXPECT_EQ(ResolvedPath(side->files, side->PathOf("dir/up")), *real_root + "/plain")
        << side->label;
    EXPECT_EQ(ResolvedPath(side->files, side->PathOf("dangling")), std::nullopt) << side->label;
    EXPECT_EQ(ResolvedPath(side->files, side->PathOf("loop")), std::nullopt) << side->label;
  }
}

TEST(FileSystemContract, FoldersAreListedAndNamesFoundWithoutRegardToCase) {
  for (const auto& side : BothSides()) {
    side->Folder("BBS");
    side->Folder("BBS/Data");
    side->File("BBS/Data/USERS.DAT", "U");
    side->File("BBS/RENEGADE.DAT", "R");
    side->File("BBS/renegade.dat", "r");  // the same but for case: the first in byte order counts
    EXPECT_EQ(Listed(*side, "BBS"),
              (std::vector<std::string>{"Data", "RENEGADE.DAT", "renegade.dat"}))
        << side->label;
    std::vector<std::string> names;
    EXPECT_EQ(ListFolder(side->files, side->PathOf("none"), &names), ENOENT) << side->label;
    EXPECT_EQ(ListFolder(side->files, side->PathOf("BBS/RENEGADE.DAT"), &names), ENOTDIR)
        << side->label;
    struct Case {
      const char* asked;
      const char* found;
    };
    const Case cases[] = {
        {"bbs/data/users.dat", "BBS/Data/USERS.DAT"}, {"Bbs/Renegade.Dat", "BBS/RENEGADE.DAT"},
        {"bbs/renegade.dat", "BBS/renegade.dat"},  // as written: taken as it is
        {"bbs/DATA/new.asc", "BBS/Data/new.asc"},  // a file about to be made keeps its name
        {"BBS/none/X.ASC", "BBS/none/X.ASC"},      // from the first missing part on, as written
    };
    for (const Case& c : cases) {
      EXPECT_EQ(FindPathIgnoringCase(side->PathOf(c.asked), side->files), side->PathOf(c.found))
          << side->label << ": " << c.asked;
    }
  }
}

// A file of 100-byte records read through 4 KiB windows: every whole record once, at any offset,
// a trailing partial record left out; from record 2 on, and with read() into a buffer.
TEST(FileSystemContract, RecordsAreReadThroughWindowsAtEveryOffset) {
  constexpr std::size_t kRecord = 100;
  std::string bytes(10050, '\0');  // records 0..99, then 50 bytes
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i / kRecord);
  struct Case {
    const char* label;
    bool map;
    std::uint64_t first;
  };
  const Case cases[] = {{"mapped", true, 0}, {"mapped from 2", true, 2}, {"read()", false, 0}};
  for (const auto& side : BothSides()) {
    side->File("USERS.DAT", bytes);
    for (const Case& c : cases) {
      const std::string label = side->label + ", " + c.label;
      std::vector<std::uint64_t> seen;
      RecordVisitor visitor;
      visitor.record_size = kRecord;
      visitor.first_record = c.first;
      visitor.visit = [&](const std::uint8_t* records, std::size_t count, std::uint64_t first) {
        for (std::size_t r = 0; r < count; ++r) {
          // Each record's bytes are its own number.
          EXPECT_EQ(records[r * kRecord], static_cast<std::uint8_t>(first + r)) << label;
          EXPECT_EQ(records[r * kRecord + kRecord - 1], static_cast<std::uint8_t>(first + r))
              << label;
          seen.push_back(first + r);
        }
      };
      RecordReadOptions options;
      options.files = side->files;
      options.window_bytes = 4096;
      options.map_file = c.map;
      std::string error;
      std::uint64_t length = 0;
      ASSERT_TRUE(ReadRecordFile(side->PathOf("USERS.DAT"), visitor, options, &error, &length))
          << label << ": " << error;
      std::vector<std::uint64_t> expected;
      for (std::uint64_t r = c.first; r < 100; ++r) expected.push_back(r);
      EXPECT_EQ(seen, expected) << label;
      EXPECT_EQ(length, 10050u) << label;
    }
    // A window read at an offset, and at the end.
    ReadableFile file;
    std::string error;
    ASSERT_EQ(OpenForReading(side->PathOf("USERS.DAT"), &file, &error, side->files), 0);
    std::vector<std::uint8_t> into(10);
    int error_number = 0;
    EXPECT_EQ(ReadAt(file, 10045, into, &error_number), 5) << side->label;
    EXPECT_EQ(into[0], 100) << side->label;
    EXPECT_EQ(ReadAt(file, 10050, into, &error_number), 0) << side->label;
    EXPECT_EQ(ReadAt(file, 20000, into, &error_number), 0) << side->label;
  }
}

// The file is cut to 5000 bytes once the reader reaches past byte 4096. Mapped, that is the second
// window: the reader goes back to where it was before it, and the visits after count the records
// the file still holds whole (0..49) once each. With read(), 64 records come in each read, so the
// cut comes after the first 64 were read whole, and the next read finds the end. Either way the
// file's length is where it was cut.
TEST(FileSystemContract, AFileCutBetweenWindowsEndsAtItsLastWholeRecord) {
  constexpr std::size_t kRecord = 100;
  for (const bool map : {true, false}) {
    for (const auto& side : BothSides()) {
      const std::string label = side->label + (map ? ", mapped" : ", read()");
      side->File("USERS.DAT", std::string(10000, 'x'));
      std::vector<std::uint64_t> seen;
      std::size_t saved = 0;
      RecordVisitor visitor;
      visitor.record_size = kRecord;
      visitor.visit = [&](const std::uint8_t*, std::size_t count, std::uint64_t first) {
        for (std::size_t r = 0; r < count; ++r) seen.push_back(first + r);
      };
      visitor.checkpoint = [&] { saved = seen.size(); };
      visitor.rollback = [&] { seen.resize(saved); };
      RecordReadOptions options;
      options.files = side->files;
      options.window_bytes = 4096;
      options.map_file = map;
      bool cut = false;
      options.before_read = [&](int, std::uint64_t offset, std::size_t) {
        if (offset >= 4096 && !cut) {
          side->Cut("USERS.DAT", 5000);
          cut = true;
        }
      };
      std::string error;
      std::uint64_t length = 0;
      ASSERT_TRUE(ReadRecordFile(side->PathOf("USERS.DAT"), visitor, options, &error, &length))
          << label << ": " << error;
      std::vector<std::uint64_t> expected;
      for (std::uint64_t r = 0; r < (map ? 50 : 64); ++r) expected.push_back(r);
      EXPECT_EQ(seen, expected) << label;
      EXPECT_EQ(length, 5000u) << label;
    }
  }
}

// The replacement files: a temporary beside the target, cut back, flushed and renamed over it,
// with the old file's mode, the old one kept as a second name where asked, nothing left behind.
TEST(FileSystemContract, AReplacementIsCutBackAndKeepsTheOldFileWhereAsked) {
  for (const bool keep_old : {false, true}) {
    for (const auto& side : BothSides()) {
      const std::string label = side->label + (keep_old ? ", old kept" : "");
      side->File("SNP", "old bytes", 0640);
      side->Link("LINK", "SNP");
      ReplaceTarget target;
      std::string error;
      // Through the link, to the file it leads to.
      ASSERT_TRUE(FindReplaceTarget(side->PathOf("LINK"), &target, &error, side->files)) << label;
      EXPECT_EQ(target.path, side->PathOf("SNP")) << label;
      EXPECT_TRUE(target.exists) << label;
      EXPECT_EQ(target.mode, 0640u) << label;
      ReplacementFile file;
      ASSERT_TRUE(CreateReplacement(target, ".tmp-", &file, &error, side->files)) << label;
      // 600 KiB: past what is held before a write, so the cut takes back bytes in the file too.
      const std::vector<std::uint8_t> many(600 * 1024, 'a');
      ASSERT_TRUE(WriteReplacement(file, many, &error)) << label;
      ASSERT_TRUE(CutReplacement(file, 3, &error)) << label;
      const std::string tail = "NEW";
      ASSERT_TRUE(WriteReplacement(
          file, {reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()}, &error));
      ASSERT_TRUE(FlushReplacement(file, &error)) << label;
      if (keep_old) {
        ASSERT_TRUE(
            KeepAsHardLink(target.path, side->PathOf("SNP.OLD"), ".old-", &error, side->files))
            << label << ": " << error;
      }
      ASSERT_TRUE(CommitReplacement(file, target.path, &error)) << label << ": " << error;
      EXPECT_EQ(Read(*side, "LINK"), "aaaNEW") << label;
      FileStatus status;
      ASSERT_EQ(LinkStatusOf(side->files, side->PathOf("SNP"), &status), 0) << label;
      EXPECT_EQ(status.mode, 0640u) << label;
      EXPECT_EQ(Read(*side, "SNP.OLD"), keep_old ? "old bytes" : "") << label;
      EXPECT_EQ(Listed(*side, ""), keep_old ? (std::vector<std::string>{"LINK", "SNP", "SNP.OLD"})
                                            : (std::vector<std::string>{"LINK", "SNP"}))
          << label;
    }
  }
}

TEST(FileSystemContract, AWholeReplacementLeavesIdenticalBytesAndRefusesWhatIsNoFile) {
  for (const auto& side : BothSides()) {
    side->Folder("dir");
    side->Fifo("fifo");
    std::string error;
    EXPECT_EQ(ReplaceFile(side->PathOf("B.ASC"), "one", true, &error, side->files),
              ReplaceOutcome::kWritten)
        << side->label;
    EXPECT_EQ(ReplaceFile(side->PathOf("B.ASC"), "one", true, &error, side->files),
              ReplaceOutcome::kUnchanged)
        << side->label;
    EXPECT_EQ(ReplaceFile(side->PathOf("B.ASC"), "two", true, &error, side->files),
              ReplaceOutcome::kWritten)
        << side->label;
    EXPECT_EQ(Read(*side, "B.ASC"), "two") << side->label;
    for (const char* odd : {"dir", "fifo"}) {
      EXPECT_EQ(ReplaceFile(side->PathOf(odd), "x", false, &error, side->files),
                ReplaceOutcome::kFailed)
          << side->label << ": " << odd;
      EXPECT_EQ(error, kNotRegularFile) << side->label << ": " << odd;
    }
    EXPECT_EQ(ReplaceFile(side->PathOf("none/B.ASC"), "x", false, &error, side->files),
              ReplaceOutcome::kFailed)
        << side->label;
    EXPECT_EQ(error, ErrnoText(ENOENT)) << side->label;
    // A dropped temporary is removed: nothing but the files put and written.
    {
      ReplaceTarget target;
      ASSERT_TRUE(FindReplaceTarget(side->PathOf("NEW"), &target, &error, side->files));
      EXPECT_FALSE(target.exists) << side->label;
      ReplacementFile dropped;
      ASSERT_TRUE(CreateReplacement(target, ".tmp-", &dropped, &error, side->files));
    }
    EXPECT_EQ(Listed(*side, ""), (std::vector<std::string>{"B.ASC", "dir", "fifo"})) << side->label;
    EXPECT_EQ(RemoveName(side->files, side->PathOf("B.ASC")), 0) << side->label;
    EXPECT_EQ(RemoveName(side->files, side->PathOf("B.ASC")), ENOENT) << side->label;
    EXPECT_EQ(RemoveName(side->files, side->PathOf("dir")), EISDIR) << side->label;
  }
}

}  // namespace
}  // namespace zarvine
