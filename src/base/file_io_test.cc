#include "base/file_io.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <thread>

#include "base/test_directory.h"

namespace zarvine {
namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
  std::string bytes;
  std::string error;
  ReadFileStart(path, 1 << 20, &bytes, &error);
  return bytes;
}

struct stat LinkStatus(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status;
}

// The names in a directory that look like the replacement's temporary files.
std::vector<std::string> Temporaries(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".zarvine-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// The kinds of file that are never replaced by a plain one. `make` creates one at the path;
// false when the system does not let the tests make it (a device node without the right).
struct OddFile {
  const char* label;
  mode_t type;
  std::function<bool(const std::string&)> make;
};

bool MakeSocket(const std::string& path) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (listener < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(listener);  // the name stays behind as a socket file
  return bound;
}

const std::vector<OddFile>& OddFiles() {
  static const std::vector<OddFile> kinds = {
      {"FIFO", S_IFIFO, [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"device node", S_IFCHR,
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {"socket", S_IFSOCK, MakeSocket},
      {"directory", S_IFDIR, [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }},
  };
  return kinds;
}

// Counts the opens and reads of one file, from when it is made until Count().
struct OpenWatch {
  explicit OpenWatch(const std::string& path) {
    descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watching =
        descriptor >= 0 && ::inotify_add_watch(descriptor, path.c_str(), IN_OPEN | IN_ACCESS) >= 0;
  }
  ~OpenWatch() {
    if (descriptor >= 0) ::close(descriptor);
  }
  int Count() const {
    alignas(inotify_event) char buffer[4096];
    int events = 0;
    for (;;) {
      const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
      if (got <= 0) return events;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        ++events;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  int descriptor = -1;
  bool watching = false;
};

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temporary_.path.empty()); }
  std::string PathOf(const std::string& name) const { return temporary_.PathOf(name); }
  std::vector<std::string> Entries() const { return temporary_.Entries(); }
  void Put(const std::string& name, std::string_view bytes) const {
    std::string error;
    ASSERT_EQ(ReplaceFile(PathOf(name), bytes, false, &error), ReplaceOutcome::kWritten) << error;
  }
  TestDirectory temporary_;
  fs::path directory_ = temporary_.path;
};

TEST_F(FileIoTest, ReplacesAndReadsBack) {
  std::string error;
  ASSERT_EQ(ReplaceFile(PathOf("A.ASC"), "old", false, &error), ReplaceOutcome::kWritten);
  ASSERT_EQ(ReplaceFile(PathOf("A.ASC"), "new bytes", false, &error), ReplaceOutcome::kWritten);
  std::string bytes;
  ASSERT_EQ(ReadFileStart(PathOf("A.ASC"), 100, &bytes, &error), ReadOutcome::kRead);
  EXPECT_EQ(bytes, "new bytes");
  EXPECT_EQ(Entries(), std::vector<std::string>{"A.ASC"});  // no temporary left behind
}

TEST_F(FileIoTest, IdenticalBytesLeaveTheFileUntouched) {
  std::string error;
  ASSERT_EQ(ReplaceFile(PathOf("A.ASC"), "same", false, &error), ReplaceOutcome::kWritten);
  struct stat before {};
  ASSERT_EQ(::stat(PathOf("A.ASC").c_str(), &before), 0);
  EXPECT_EQ(ReplaceFile(PathOf("A.ASC"), "same", true, &error), ReplaceOutcome::kUnchanged);
  struct stat after {};
  ASSERT_EQ(::stat(PathOf("A.ASC").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not renamed over
  // A prefix or an extension of the old bytes is a change.
  EXPECT_EQ(ReplaceFile(PathOf("A.ASC"), "sam", true, &error), ReplaceOutcome::kWritten);
  EXPECT_EQ(ReplaceFile(PathOf("A.ASC"), "same!", true, &error), ReplaceOutcome::kWritten);
}

TEST_F(FileIoTest, KeepsThePermissionsOfTheOldFile) {
  std::string error;
  ASSERT_EQ(ReplaceFile(PathOf("A.ASC"), "x", false, &error), ReplaceOutcome::kWritten);
  ASSERT_EQ(::chmod(PathOf("A.ASC").c_str(), 0640), 0);
  ASSERT_EQ(ReplaceFile(PathOf("A.ASC"), "y", false, &error), ReplaceOutcome::kWritten);
  struct stat after {};
  ASSERT_EQ(::stat(PathOf("A.ASC").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST_F(FileIoTest, FailuresLeaveTheOldFileAndNoTemporary) {
  std::string error;
  EXPECT_EQ(ReplaceFile(PathOf("missing-dir/A.ASC"), "x", false, &error), ReplaceOutcome::kFailed);
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_TRUE(Entries().empty());
}

// The streaming replacement: what is appended, cut back and appended again is what the target
// holds after the commit; the cut works on bytes still pending and on bytes already written (the
// writer writes half a MiB at a time).
TEST_F(FileIoTest, AStreamedReplacementCanBeCutBack) {
  const std::string big(600 * 1024, 'x');
  struct Case {
    const char* label;
    std::vector<std::string> before_cut;
    std::uint64_t cut_to;
    std::string after_cut;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"nothing cut", {"abc", "def"}, 6, "!", "abcdef!"},
      {"pending bytes cut", {"abc", "def"}, 2, "Z", "abZ"},
      {"all cut", {"abc"}, 0, "new", "new"},
      {"written bytes cut", {big, "tail"}, 10, "end", std::string(10, 'x') + "end"},
      {"cut inside the pending part", {big, "tail"}, big.size() + 2, "!", big + "ta!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string target_path = PathOf("USERS.DAT");
    Put("USERS.DAT", "old");
    ASSERT_EQ(::chmod(target_path.c_str(), 0444), 0);  // read-only: still replaced
    ReplaceTarget target;
    std::string error;
    ASSERT_TRUE(FindReplaceTarget(target_path, &target, &error)) << error;
    ReplacementFile file;
    ASSERT_TRUE(CreateReplacement(target, ".NEW-", &file, &error)) << error;
    EXPECT_EQ(fs::path(file.path).parent_path(), directory_);
    EXPECT_EQ(fs::path(file.path).filename().string().rfind(".NEW-", 0), 0u) << file.path;
    const auto append = [&](const std::string& text) {
      return WriteReplacement(
          file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, &error);
    };
    for (const std::string& piece : c.before_cut) ASSERT_TRUE(append(piece)) << error;
    ASSERT_TRUE(CutReplacement(file, c.cut_to, &error)) << error;
    EXPECT_EQ(file.size, c.cut_to);
    ASSERT_TRUE(append(c.after_cut)) << error;
    ASSERT_TRUE(FlushReplacement(file, &error)) << error;
    EXPECT_EQ(Contents(target_path), "old");  // not yet in place
    EXPECT_EQ(Contents(file.path), c.expected);
    ASSERT_TRUE(CommitReplacement(file, target.path, &error)) << error;
    EXPECT_EQ(Contents(target_path), c.expected);
    EXPECT_EQ(LinkStatus(target_path).st_mode & 07777, 0444u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"USERS.DAT"});
    ASSERT_EQ(::chmod(target_path.c_str(), 0644), 0);
  }
}

TEST_F(FileIoTest, AStreamedReplacementDroppedLeavesTheTargetAndNoTemporary) {
  Put("ZARVINE.SNP", "old");
  ReplaceTarget target;
  std::string error;
  ASSERT_TRUE(FindReplaceTarget(PathOf("ZARVINE.SNP"), &target, &error)) << error;
  {
    ReplacementFile file;
    ASSERT_TRUE(CreateReplacement(target, kReplacementPrefix, &file, &error)) << error;
    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(WriteReplacement(file, bytes, &error)) << error;
    ASSERT_TRUE(FlushReplacement(file, &error)) << error;
    EXPECT_EQ(Temporaries(directory_).size(), 1u);
  }
  EXPECT_EQ(Contents(PathOf("ZARVINE.SNP")), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"ZARVINE.SNP"});
  // A folder the temporary cannot be made in: the reason, nothing made.
  ASSERT_TRUE(FindReplaceTarget(PathOf("gone/ZARVINE.SNP"), &target, &error)) << error;
  ReplacementFile file;
  EXPECT_FALSE(CreateReplacement(target, kReplacementPrefix, &file, &error));
  EXPECT_EQ(error, "No such file or directory");
}

// The old file kept under a second name: a new name, a name that held another file, and a name
// that is already that file (the temporary second name must not stay behind then).
TEST_F(FileIoTest, TheOldFileIsKeptAsAHardLink) {
  enum class Before { kNone, kOtherFile, kSameFile };
  for (const Before before : {Before::kNone, Before::kOtherFile, Before::kSameFile}) {
    SCOPED_TRACE(static_cast<int>(before));
    fs::remove_all(PathOf("SNP"));
    fs::remove_all(PathOf("SNP.OLD"));
    Put("SNP", "current");
    if (before == Before::kOtherFile) Put("SNP.OLD", "older");
    if (before == Before::kSameFile) {
      ASSERT_EQ(::link(PathOf("SNP").c_str(), PathOf("SNP.OLD").c_str()), 0);
    }
    std::string error;
    ASSERT_TRUE(KeepAsHardLink(PathOf("SNP"), PathOf("SNP.OLD"), ".SNP.OLD-", &error)) << error;
    EXPECT_EQ(Contents(PathOf("SNP.OLD")), "current");
    EXPECT_EQ(LinkStatus(PathOf("SNP.OLD")).st_ino, LinkStatus(PathOf("SNP")).st_ino);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"SNP", "SNP.OLD"}));
  }
  // A second name already taken (left by another run with this process number): the next one.
  fs::remove_all(PathOf("SNP.OLD"));
  const std::string taken = ".SNP.OLD-" + std::to_string(::getpid()) + "-0";
  Put(taken, "left");
  std::string error;
  ASSERT_TRUE(KeepAsHardLink(PathOf("SNP"), PathOf("SNP.OLD"), ".SNP.OLD-", &error)) << error;
  EXPECT_EQ(Contents(PathOf("SNP.OLD")), "current");
  EXPECT_EQ(Contents(PathOf(taken)), "left");
  EXPECT_EQ(Entries(), (std::vector<std::string>{taken, "SNP", "SNP.OLD"}));

  EXPECT_FALSE(KeepAsHardLink(PathOf("missing"), PathOf("missing.OLD"), ".OLD-", &error));
  EXPECT_EQ(error, "No such file or directory");
}

TEST_F(FileIoTest, ReadTellsMissingFromBroken) {
  std::string bytes;
  std::string error;
  EXPECT_EQ(ReadFileStart(PathOf("none"), 10, &bytes, &error), ReadOutcome::kMissing);
  fs::create_directory(PathOf("dir"));
  EXPECT_EQ(ReadFileStart(PathOf("dir"), 10, &bytes, &error), ReadOutcome::kFailed);
  EXPECT_EQ(error, kNotRegularFile);
  std::string ignored;
  ASSERT_EQ(ReplaceFile(PathOf("long"), std::string(5000, 'z'), false, &ignored),
            ReplaceOutcome::kWritten);
  ASSERT_EQ(ReadFileStart(PathOf("long"), 4000, &bytes, &error), ReadOutcome::kRead);
  EXPECT_EQ(bytes.size(), 4000u);  // only the start is read
}

// A FIFO, a device, a socket or a directory where a file is to be read, named directly or through
// a link: refused as no regular file, and never opened. A FIFO whose writer holds it open and
// never writes would otherwise hold the program up for good.
TEST_F(FileIoTest, OnlyARegularFileIsRead) {
  for (const OddFile& kind : OddFiles()) {
    for (const bool through_link : {false, true}) {
      const std::string label = std::string(kind.label) + (through_link ? " via a link" : "");
      fs::remove_all(PathOf("odd"));
      fs::remove_all(PathOf("L.DAT"));
      if (!kind.make(PathOf("odd"))) {
        ASSERT_EQ(kind.type, static_cast<mode_t>(S_IFCHR)) << label << ": cannot be made";
        std::cout << "skipped: " << label << ": mknod is not permitted here\n";
        continue;
      }
      if (through_link) {
        ASSERT_EQ(::symlink("odd", PathOf("L.DAT").c_str()), 0);
      }
      const std::string name = PathOf(through_link ? "L.DAT" : "odd");
      // An idle writer on the FIFO: should the read wait for it, the writer leaves after two
      // seconds, and the read ends (as empty) instead of the test hanging.
      const int writer =
          kind.type == S_IFIFO ? ::open(PathOf("odd").c_str(), O_RDWR | O_CLOEXEC) : -1;
      std::promise<void> read_done;
      std::thread leave;
      if (writer >= 0) {
        leave = std::thread([writer, done = read_done.get_future()] {
          done.wait_for(std::chrono::seconds(2));
          ::close(writer);
        });
      }
      const OpenWatch watch(PathOf("odd"));
      ASSERT_TRUE(watch.watching) << label;
      const auto start = std::chrono::steady_clock::now();

      std::string bytes = "stale";
      std::string error;
      EXPECT_EQ(ReadFileStart(name, 4000, &bytes, &error), ReadOutcome::kFailed) << label;
      EXPECT_EQ(error, kNotRegularFile) << label;
      EXPECT_EQ(bytes, "") << label;
      error.clear();
      ReadableFile file;
      const int failed = OpenForReading(name, &file, &error);
      EXPECT_NE(failed, 0) << label;
      EXPECT_NE(failed, ENOENT) << label << ": taken for a missing file";
      EXPECT_EQ(file.descriptor, -1) << label;
      EXPECT_EQ(error, kNotRegularFile) << label;

      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << label;
      EXPECT_EQ(watch.Count(), 0) << label << ": opened";
      read_done.set_value();
      if (leave.joinable()) leave.join();
    }
  }
  // A link to nothing is a missing file, as a missing name is.
  ASSERT_EQ(::symlink("nowhere", PathOf("dangling").c_str()), 0);
  std::string bytes;
  std::string error;
  EXPECT_EQ(ReadFileStart(PathOf("dangling"), 10, &bytes, &error), ReadOutcome::kMissing);
}

// A name that is a symbolic link: the file at the end of its links gets the new bytes, atomically
// and with its own mode, and every link stays as it was.
TEST_F(FileIoTest, ALinkKeepsPointingAtTheFreshFile) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> links;  // name, the link's text
    std::string target;                                      // where the bytes land
    bool target_exists;
  };
  const Case cases[] = {
      {"link to a file", {{"bull/A.ASC", "T.ASC"}}, "bull/T.ASC", true},
      {"chain of links",
       {{"bull/A.ASC", "B.ASC"}, {"bull/B.ASC", "../www/C.ASC"}, {"www/C.ASC", "T.ASC"}},
       "www/T.ASC",
       true},
      {"link into another folder", {{"bull/A.ASC", "../www/T.ASC"}}, "www/T.ASC", true},
      {"absolute link", {{"bull/A.ASC", PathOf("www/T.ASC")}}, "www/T.ASC", true},
      {"dangling link", {{"bull/A.ASC", "../www/NEW.ASC"}}, "www/NEW.ASC", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(PathOf("bull"));
    fs::remove_all(PathOf("www"));
    fs::create_directories(PathOf("bull"));
    fs::create_directories(PathOf("www"));
    if (c.target_exists) {
      Put(c.target, "yesterday");
      ASSERT_EQ(::chmod(PathOf(c.target).c_str(), 0604), 0);
    }
    for (const auto& [name, text] : c.links) {
      ASSERT_EQ(::symlink(text.c_str(), PathOf(name).c_str()), 0) << c.label << " " << name;
    }
    const ino_t link_inode = LinkStatus(PathOf("bull/A.ASC")).st_ino;

    std::string error;
    ReplaceTarget target;
    ASSERT_TRUE(FindReplaceTarget(PathOf("bull/A.ASC"), &target, &error)) << c.label << error;
    EXPECT_EQ(fs::path(target.path).lexically_normal(), fs::path(PathOf(c.target)))
        << c.label << ": " << target.path;
    EXPECT_EQ(target.exists, c.target_exists) << c.label;

    EXPECT_EQ(ReplaceFile(PathOf("bull/A.ASC"), "today", true, &error), ReplaceOutcome::kWritten)
        << c.label << ": " << error;
    EXPECT_EQ(Contents(PathOf(c.target)), "today") << c.label;
    EXPECT_TRUE(S_ISREG(LinkStatus(PathOf(c.target)).st_mode)) << c.label;
    if (c.target_exists) {
      EXPECT_EQ(LinkStatus(PathOf(c.target)).st_mode & 07777, 0604u) << c.label;
    }
    for (const auto& [name, text] : c.links) {
      EXPECT_EQ(fs::read_symlink(PathOf(name)).string(), text) << c.label << " " << name;
    }
    EXPECT_EQ(LinkStatus(PathOf("bull/A.ASC")).st_ino, link_inode) << c.label;
    EXPECT_TRUE(Temporaries(PathOf("bull")).empty()) << c.label;
    EXPECT_TRUE(Temporaries(PathOf("www")).empty()) << c.label;

    // The same bytes again: the target is compared through the links and left alone.
    const ino_t target_inode = LinkStatus(PathOf(c.target)).st_ino;
    EXPECT_EQ(ReplaceFile(PathOf("bull/A.ASC"), "today", true, &error), ReplaceOutcome::kUnchanged)
        << c.label;
    EXPECT_EQ(LinkStatus(PathOf(c.target)).st_ino, target_inode) << c.label;
  }
}

TEST_F(FileIoTest, ALoopOfLinksIsAnError) {
  ASSERT_EQ(::symlink("B.ASC", PathOf("A.ASC").c_str()), 0);
  ASSERT_EQ(::symlink("A.ASC", PathOf("B.ASC").c_str()), 0);
  std::string error;
  EXPECT_EQ(ReplaceFile(PathOf("A.ASC"), "x", false, &error), ReplaceOutcome::kFailed);
  EXPECT_EQ(error, "Too many levels of symbolic links");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"A.ASC", "B.ASC"}));
}

// Another program writing the same bulletin renames new files over its name all the while: the
// file to replace is found every time, named directly or through a link, never taken for a link
// that cannot be followed.
TEST_F(FileIoTest, ANameOtherWritersReplaceMeanwhileIsStillFound) {
  fs::create_directories(PathOf("bull"));
  Put("bull/A.ASC", "first");
  ASSERT_EQ(::symlink("A.ASC", PathOf("bull/L.ASC").c_str()), 0);
  std::atomic<bool> stop = false;
  std::thread other([&] {
    const std::string temporary = PathOf("bull/.other");
    while (!stop) {
      const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (descriptor < 0) continue;
      (void)!::write(descriptor, "other", 5);
      ::close(descriptor);
      ::rename(temporary.c_str(), PathOf("bull/A.ASC").c_str());
    }
  });
  for (const char* name : {"bull/A.ASC", "bull/L.ASC"}) {
    int failures = 0;
    std::string first_error;
    for (int attempt = 0; attempt < 20000; ++attempt) {
      std::string error;
      ReplaceTarget target;
      if (!FindReplaceTarget(PathOf(name), &target, &error) || !target.exists ||
          target.path != PathOf("bull/A.ASC")) {
        if (failures++ == 0) first_error = error + " (" + target.path + ")";
      }
    }
    EXPECT_EQ(failures, 0) << name << ": " << first_error;
  }
  stop = true;
  other.join();
}

// A FIFO, a device, a socket or a directory where a file is to be replaced: refused, left as it
// was and never opened, not even to compare its bytes, whether named directly or through a link.
TEST_F(FileIoTest, WhatIsNotARegularFileIsRefusedAndNeverOpened) {
  for (const OddFile& kind : OddFiles()) {
    for (const bool through_link : {false, true}) {
      for (const bool keep_identical : {false, true}) {
        const std::string label = std::string(kind.label) + (through_link ? " via a link" : "") +
                                  (keep_identical ? ", compared" : "");
        fs::remove_all(PathOf("odd"));
        fs::remove_all(PathOf("L.ASC"));
        if (!kind.make(PathOf("odd"))) {
          const int reason = errno;
          ASSERT_EQ(kind.type, static_cast<mode_t>(S_IFCHR)) << label << ": cannot be made";
          ASSERT_EQ(reason, EPERM) << label << ": " << std::strerror(reason);
          std::cout << "skipped: " << label << ": mknod is not permitted here\n";
          continue;
        }
        if (through_link) {
          ASSERT_EQ(::symlink("odd", PathOf("L.ASC").c_str()), 0);
        }
        const std::string name = PathOf(through_link ? "L.ASC" : "odd");
        const OpenWatch watch(PathOf("odd"));
        ASSERT_TRUE(watch.watching) << label;

        std::string error;
        ReplaceTarget target;
        EXPECT_FALSE(FindReplaceTarget(name, &target, &error)) << label;
        EXPECT_EQ(error, kNotRegularFile) << label;
        error.clear();
        EXPECT_EQ(ReplaceFile(name, "", keep_identical, &error), ReplaceOutcome::kFailed) << label;
        EXPECT_EQ(error, kNotRegularFile) << label;

        EXPECT_EQ(watch.Count(), 0) << label << ": opened";
        EXPECT_EQ(LinkStatus(PathOf("odd")).st_mode & S_IFMT, kind.type) << label;
        if (through_link) {
          EXPECT_TRUE(S_ISLNK(LinkStatus(PathOf("L.ASC")).st_mode)) << label;
        }
        EXPECT_TRUE(Temporaries(temporary_.path).empty()) << label;
      }
    }
  }
}

// The owner and group of the old file go to the new one where the process may give them: root
// may; a process that may not (here nobody's) still replaces the file, as its own.
TEST_F(FileIoTest, OwnerAndGroupAreKeptWhereTheProcessMaySetThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  constexpr uid_t kOwner = 1234;
  constexpr gid_t kGroup = 5678;
  Put("A.ASC", "old");
  ASSERT_EQ(::chown(PathOf("A.ASC").c_str(), kOwner, kGroup), 0);
  // Set-user-ID survives only if the mode is set after the owner.
  ASSERT_EQ(::chmod(PathOf("A.ASC").c_str(), 04750), 0);
  ASSERT_EQ(::symlink("A.ASC", PathOf("L.ASC").c_str()), 0);
  for (const char* name : {"A.ASC", "L.ASC"}) {
    std::string error;
    ASSERT_EQ(ReplaceFile(PathOf(name), name, false, &error), ReplaceOutcome::kWritten) << error;
    const struct stat after = LinkStatus(PathOf("A.ASC"));
    EXPECT_EQ(after.st_uid, kOwner) << name;
    EXPECT_EQ(after.st_gid, kGroup) << name;
    EXPECT_EQ(after.st_mode & 07777, 04750u) << name;
    EXPECT_EQ(Contents(PathOf("A.ASC")), name);
  }

  // As nobody, in a folder nobody owns, over a file of root's.
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chmod(temporary_.path.c_str(), 0755), 0);
  fs::create_directories(PathOf("mine"));
  ASSERT_EQ(::chown(PathOf("mine").c_str(), kNobody, kNobody), 0);
  Put("mine/B.ASC", "old");
  ASSERT_EQ(::chmod(PathOf("mine/B.ASC").c_str(), 0644), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    const bool dropped = ::setgroups(0, nullptr) == 0 &&
                         ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                         ::setresuid(kNobody, kNobody, kNobody) == 0;
    ::_exit(!dropped ? 3
            : ReplaceFile(PathOf("mine/B.ASC"), "new", false, &error) == ReplaceOutcome::kWritten
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const struct stat after = LinkStatus(PathOf("mine/B.ASC"));
  EXPECT_EQ(Contents(PathOf("mine/B.ASC")), "new");
  EXPECT_EQ(after.st_uid, kNobody);  // root's could not be given
  EXPECT_EQ(after.st_mode & 07777, 0644u);
}

// A command-line output: written through a FIFO or a device, replaced when it is a file.
TEST_F(FileIoTest, AnOutputStreamIsWrittenThroughAndAFileReplaced) {
  std::string error;
  ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int descriptor = ::open(PathOf("fifo").c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t got = 0;
    while (descriptor >= 0 && (got = ::read(descriptor, buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
    if (descriptor >= 0) ::close(descriptor);
  });
  const std::string big(200 * 1024, 'p');  // more than a pipe holds at once
  const bool through_fifo = WriteThroughOrReplace(PathOf("fifo"), big, &error);
  if (!through_fifo) {
    // Let the reader go.
    const int unblock = ::open(PathOf("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
  }
  reader.join();
  EXPECT_TRUE(through_fifo) << error;
  EXPECT_EQ(received.size(), big.size());
  EXPECT_TRUE(S_ISFIFO(LinkStatus(PathOf("fifo")).st_mode));

  if (::mknod(PathOf("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    EXPECT_TRUE(WriteThroughOrReplace(PathOf("null"), "gone", &error)) << error;
    EXPECT_TRUE(S_ISCHR(LinkStatus(PathOf("null")).st_mode));
    EXPECT_EQ(LinkStatus(PathOf("null")).st_rdev, makedev(1, 3));
  } else {
    ASSERT_EQ(errno, EPERM) << std::strerror(errno);
    std::cout << "skipped the device node: mknod is not permitted here\n";
  }

  Put("old.png", "yesterday");
  const ino_t old_inode = LinkStatus(PathOf("old.png")).st_ino;
  ASSERT_EQ(::symlink("old.png", PathOf("link.png").c_str()), 0);
  EXPECT_TRUE(WriteThroughOrReplace(PathOf("link.png"), "today", &error)) << error;
  EXPECT_EQ(Contents(PathOf("old.png")), "today");
  EXPECT_NE(LinkStatus(PathOf("old.png")).st_ino, old_inode);  // renamed over, not rewritten
  EXPECT_TRUE(S_ISLNK(LinkStatus(PathOf("link.png")).st_mode));
  EXPECT_TRUE(WriteThroughOrReplace(PathOf("new.png"), "new", &error)) << error;
  EXPECT_EQ(Contents(PathOf("new.png")), "new");

  for (const OddFile& kind : OddFiles()) {
    if (kind.type != S_IFDIR && kind.type != S_IFSOCK) continue;
    ASSERT_TRUE(kind.make(PathOf(kind.label))) << kind.label;
    EXPECT_FALSE(WriteThroughOrReplace(PathOf(kind.label), "x", &error)) << kind.label;
    EXPECT_EQ(error, kNotRegularFile) << kind.label;
  }
  EXPECT_TRUE(Temporaries(temporary_.path).empty());
}

// A file's folder and a file in a folder, as the replacement and ZARVINE.SNP's paths join them.
TEST(FilePathsTest, FolderOfAPathAndAPathInAFolder) {
  struct Case {
    std::string directory, name, joined, folder;
  };
  const Case cases[] = {
      {"", "ZARVINE.SNP", "ZARVINE.SNP", ""},
      {"bbs", "ZARVINE.SNP", "bbs/ZARVINE.SNP", "bbs/"},
      {"bbs/", "ZARVINE.SNP", "bbs/ZARVINE.SNP", "bbs/"},
      {"/", "ZARVINE.SNP", "/ZARVINE.SNP", "/"},
      {"a/b", ".ZARVINE.SNP-1", "a/b/.ZARVINE.SNP-1", "a/b/"},
  };
  for (const Case& c : cases) {
    const std::string joined = PathInDirectory(c.directory, c.name);
    EXPECT_EQ(joined, c.joined) << c.directory;
    EXPECT_EQ(DirectoryPart(joined), c.folder) << c.directory;
  }
}

TEST_F(FileIoTest, FindsNamesAsDosDoesWithoutRegardToCase) {
  fs::create_directories(PathOf("Bbs/Data"));
  std::string error;
  ASSERT_EQ(ReplaceFile(PathOf("Bbs/Data/users.dat"), "u", false, &error),
            ReplaceOutcome::kWritten);
  ASSERT_EQ(ReplaceFile(PathOf("Bbs/renegade.dat"), "r", false, &error), ReplaceOutcome::kWritten);
  ASSERT_EQ(ReplaceFile(PathOf("Bbs/RENEGADE.dat"), "R", false, &error), ReplaceOutcome::kWritten);
  struct Case {
    std::string asked;
    std::string found;
  };
  const Case cases[] = {
      {"Bbs/Data/users.dat", "Bbs/Data/users.dat"},  // exists as written
      {"BBS/DATA/USERS.DAT", "Bbs/Data/users.dat"},  // each component matched without case
      {"bbs/data/", "Bbs/Data/"},                    // a directory keeps its separator
      {"BBS/RENEGADE.DAT", "Bbs/RENEGADE.dat"},      // of two matches, the first in byte order
      {"bbs/renegade.dat", "Bbs/renegade.dat"},      // the one that matches exactly wins
      {"BBS/MISSING/USERS.DAT", "Bbs/MISSING/USERS.DAT"},  // the rest kept from the first miss
      {"BBS/DATA/NEW.ASC", "Bbs/Data/NEW.ASC"},            // a file to be created
      {"NONE/DATA/USERS.DAT", "NONE/DATA/USERS.DAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindPathIgnoringCase(PathOf(c.asked)), PathOf(c.found)) << c.asked;
  }
  // Relative names are looked up from the current directory.
  const fs::path previous = fs::current_path();
  fs::current_path(directory_);
  EXPECT_EQ(FindPathIgnoringCase("BBS/DATA/USERS.DAT"), "Bbs/Data/users.dat");
  EXPECT_EQ(FindPathIgnoringCase("./bbs/RENEGADE.DAT"), "./Bbs/RENEGADE.dat");
  EXPECT_EQ(FindPathIgnoringCase(""), "");
  fs::current_path(previous);
}

}  // namespace
}  // namespace zarvine
