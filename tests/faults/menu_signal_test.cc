// Terminating signals in the configuration menus, in a real terminal (a tmux pane of 80x25): the
// program ends with 130, saves nothing of what was changed in memory, and gives the terminal
// back as it found it (modes, cursor shown, main screen). Ctrl-C typed as a key is tested with
// the other menu keys; here the signals come from outside, as a hang-up or a shutdown sends them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fault_fixture.h"

namespace zarvine::faults {
namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Output(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
  }
  return output;
}

// A tmux server of its own with one 80x25 pane running `script` under sh. Each pane has a socket
// name of its own: a server told to end may still hold its socket while the next pane starts.
class Pane {
 public:
  Pane(const std::string& directory, const std::string& script, int number)
      : socket_("zarvine-faults-" + std::to_string(getpid()) + "-" + std::to_string(number)) {
    WriteBytes(directory + "/tmux.conf", "set -g status off\nset -g default-terminal screen\n");
    Tmux("-f " + Quote(directory + "/tmux.conf") + " new-session -d -s main -x 80 -y 25 -c " +
         Quote(directory) + " " + Quote("sh " + Quote(script)));
  }
  ~Pane() { Tmux("kill-server"); }
  std::string Tmux(const std::string& arguments) {
    return Output("tmux -L " + Quote(socket_) + " " + arguments + " 2>&1");
  }
  // Up to 30 seconds: the suite runs beside the sanitizer builds on a loaded machine.
  bool WaitFor(const std::string& text) {
    for (int attempt = 0; attempt < 1500; ++attempt) {
      if (Tmux("capture-pane -p -t main").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string socket_;
};

std::string WaitForFile(const std::string& path) {
  for (int attempt = 0; attempt < 1500; ++attempt) {
    if (Exists(path)) return ReadBytes(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

TEST(MenuSignals, HangUpAndTerminationRestoreTheTerminalAndSaveNothing) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs tmux";
  int panes = 0;
  for (const int signal_number : {SIGHUP, SIGTERM, SIGINT}) {
    const std::string label = "signal " + std::to_string(signal_number);
    Bbs bbs(10);
    const std::string config = ReadBytes(bbs.root() + "/ZARVINE.CFG");
    const std::string positions = ReadBytes(bbs.root() + "/ZARVINE.POS");
    const std::string files = bbs.root() + "/run-shell";
    WriteBytes(files, "");
    std::remove(files.c_str());
    ASSERT_EQ(mkdir(files.c_str(), 0755), 0);
    // The inner shell's process becomes zarvine, so its pid is the program's.
    WriteBytes(
        files + "/run.sh",
        "stty -g > " + Quote(files + "/before") + "\n" +
            "sh -c 'echo $$ > \"$1/pid.tmp\"; mv \"$1/pid.tmp\" \"$1/pid\"; exec \"$0\" /C' " +
            Quote(ZARVINE_BINARY) + " " + Quote(files) + "\n" + "echo EXIT=$? > " +
            Quote(files + "/exit.tmp") + "\n" + "stty -g > " + Quote(files + "/after") + "\n" +
            "mv " + Quote(files + "/exit.tmp") + " " + Quote(files + "/exit") + "\n" +
            "exec sleep 600\n");
    Pane pane(bbs.root(), files + "/run.sh", ++panes);
    ASSERT_TRUE(pane.WaitFor("Enter your choice")) << label << "\n"
                                                   << pane.Tmux("capture-pane -p -t main");
    // Turn bulletin 1 off, in memory only.
    pane.Tmux("send-keys -t main 1");
    ASSERT_TRUE(pane.WaitFor("Activate this Bulletin ? [Y/N]")) << label;
    pane.Tmux("send-keys -t main n");
    ASSERT_TRUE(pane.WaitFor("[1]  No")) << label;
    const pid_t pid = std::atoi(WaitForFile(files + "/pid").c_str());
    ASSERT_GT(pid, 1) << label;
    ASSERT_EQ(kill(pid, signal_number), 0) << label;

    EXPECT_EQ(WaitForFile(files + "/exit"), "EXIT=130\n") << label;
    EXPECT_EQ(ReadBytes(files + "/after"), ReadBytes(files + "/before")) << label;
    EXPECT_EQ(pane.Tmux("display-message -p -t main '#{cursor_flag} #{alternate_on}'"), "1 0\n")
        << label << ": cursor hidden or still on the alternate screen";
    EXPECT_EQ(ReadBytes(bbs.root() + "/ZARVINE.CFG"), config) << label;
    EXPECT_EQ(ReadBytes(bbs.root() + "/ZARVINE.POS"), positions) << label;
  }
}

}  // namespace
}  // namespace zarvine::faults
