// A small BBS in a temporary directory, and running the real zarvine binary on it, with or
// without the fault shim.
#pragma once

#include <stdlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/test_directory.h"
#include "settings/config_file.h"

namespace zarvine::faults {

/// A directory under /tmp that others may enter, removed with everything in it at the end.
using TempDir = TestDirectory;

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

/// User file records 0..count-1: record 0 the new-user template, 1 the sysop (both with large
/// counters, which must never rank), then "USER000002".. whose every statistic grows with the
/// record number, so the last record ranked leads every list.
std::string RisingUsers(int count);
std::string UserName(int record);  // "USER000042"

/// RENEGADE.DAT: the two directories, then zeros to 8461 bytes.
std::string SystemFile(const std::string& user_file_dir, const std::string& bulletin_dir);

struct RunResult {
  bool exited = false;
  int exit_code = -1;
  int signal = 0;          // the signal that ended it, when not exited
  bool timed_out = false;  // killed by the test after the time limit: a hang
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> arguments;
  std::string fault;       // ZARVINE_FAULT for the shim; empty: no shim
  bool as_nobody = false;  // drop root, so that permissions count
  int timeout_seconds = 60;
  /// SIGINT, SIGTERM and SIGHUP blocked from the fork on, across the exec, so that a signal sent
  /// at any moment after StartZarvine waits for the program to take it (it unblocks them first).
  bool block_stop_signals = false;
  std::string input;  // standard input's bytes (keys for the menus); empty: /dev/null
};

/// A started zarvine process whose output is being collected.
struct Running {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

Running StartZarvine(const std::string& directory, const RunOptions& options);
RunResult FinishZarvine(Running running, int timeout_seconds = 60);
RunResult RunZarvine(const std::string& directory, const RunOptions& options = {});

/// "exit 2", "signal 9", "hang" for failure messages.
std::string Describe(const RunResult& result);

/// A BBS: ROOT/RENEGADE.DAT, ROOT/data/USERS.DAT, ROOT/bull/ for the five bulletins BULL1..BULL5
/// (all active, header layout, lists of 10), ROOT/ZARVINE.CFG. The directories stored are
/// absolute, so a run from another directory with its own ZARVINE.CFG works on the same BBS.
class Bbs {
 public:
  explicit Bbs(int users);
  const std::string& root() const { return directory_.path; }
  std::string UserFile() const { return root() + "/data/USERS.DAT"; }
  std::string BulletinDir() const { return root() + "/bull/"; }
  std::string BulletinPath(int b) const;
  Settings settings;  // what WriteSettings writes
  void WriteSettings() const;
  void WriteSettingsIn(const std::string& directory, const Settings& other) const;
  /// Every bulletin file replaced by "OLD n" text, so old and new bytes always differ.
  void WriteOldBulletins() const;
  std::string OldBulletin(int b) const;
  /// BULL1.ASC .. BULL5.ASC as they are now ("" for a missing one).
  std::map<int, std::string> Bulletins() const;
  /// Entries of ROOT and ROOT/bull that the BBS did not start with (ZARVINE.INI, ZARVINE.SNP
  /// and ZARVINE.SNP.OLD aside): temporaries left behind.
  std::vector<std::string> StrayFiles() const;

 private:
  TempDir directory_;
};

/// The bulletins a clean run makes from this user file, with the BBS's settings.
std::map<int, std::string> BulletinsFor(const std::string& user_file, const Settings& settings);

/// The highest record number named in the bulletins ("USERnnnnnn"), or -1.
int LastRankedRecord(const std::map<int, std::string>& bulletins);

/// Sets ZARVINE_TODAY in this process, which the runs inherit, for the length of a scope.
struct Today {
  explicit Today(const char* day) { ::setenv("ZARVINE_TODAY", day, 1); }
  ~Today() { ::unsetenv("ZARVINE_TODAY"); }
  Today(const Today&) = delete;
  Today& operator=(const Today&) = delete;
};

/// The names in `folder` that a run's temporaries beside ZARVINE.SNP have (".ZARVINE.SNP-..." and
/// ".ZARVINE.SNP.OLD-..."), in byte order.
std::vector<std::string> SnapshotTemporaries(const std::string& folder);

/// Waits (up to five seconds) until the process has `path` open, as its own program (after the
/// exec); false when it never does.
bool WaitUntilOpen(pid_t pid, const std::string& path);

}  // namespace zarvine::faults
