// zarvine-view --png / --html, run as a program: good files give pictures, bad ones one error
// line, exit code 2 and no picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "preview/png_for_tests.h"

namespace zarvine {
namespace {

struct ViewRun {
  int exit_code = -1;
  std::string stdout_bytes;
  std::string stderr_text;
};

// Reads a descriptor to its end on a thread of its own, so a writer never waits on the test.
struct Drain {
  explicit Drain(int descriptor)
      : thread([this, descriptor] {
          char buffer[8192];
          ssize_t got = 0;
          while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
          }
          ::close(descriptor);
        }) {}
  std::string Finish() {
    thread.join();
    return bytes;
  }
  std::string bytes;
  std::thread thread;
};

// Runs zarvine-view with the arguments, stdout into a pipe (not a file, as in a shell's pipeline)
// and stderr into a file in the directory.
ViewRun RunView(const std::string& directory, const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {ZARVINE_VIEW_BINARY};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string err = directory + "/view.err";
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_fd, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  Drain out(out_pipe[0]);
  ViewRun run;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  run.stdout_bytes = out.Finish();
  std::string error;
  ReadFileStart(err, 1 << 16, &run.stderr_text, &error);
  ::unlink(err.c_str());
  return run;
}

std::string Contents(const std::string& path) {
  std::string bytes;
  std::string error;
  ReadFileStart(path, 1 << 24, &bytes, &error);
  return bytes;
}

void Put(const std::string& path, std::string_view bytes) {
  std::string error;
  ASSERT_NE(ReplaceFile(path, bytes, false, &error), ReplaceOutcome::kFailed) << error;
}

TEST(ViewPreviewsTest, WritesThePictureAndThePageOfABulletin) {
  TemporaryDirectory directory;
  const std::string bulletin = directory.path + "/BULL1.ASC";
  // Row 1: "Top " in yellow on blue, then a red full block.
  Put(bulletin, "@7|14|17Top |04\xDB\r\n");
  const std::string png = directory.path + "/BULL1.png";
  const std::string html = directory.path + "/BULL1.html";
  const ViewRun run = RunView(directory.path, {"--html", html, bulletin});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.stderr_text, "");
  const std::string page = Contents(html);
  EXPECT_NE(page.find("<title>BULL1.ASC</title>"), std::string::npos);  // not the folders
  EXPECT_NE(page.find(">T</span>"), std::string::npos);
  EXPECT_NE(page.find(">\u2588</span>"), std::string::npos);
  const ViewRun png_run = RunView(directory.path, {"--png", png, bulletin});
#if ZARVINE_HAVE_ANSILOVE
  ASSERT_EQ(png_run.exit_code, 0) << png_run.stderr_text;
  EXPECT_EQ(png_run.stderr_text, "");
  DecodedPng picture;
  std::string error;
  ASSERT_TRUE(DecodePngFile(png, &picture, &error)) << error;
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 400);
  EXPECT_EQ(picture.Pixel(3 * 8 + 4, 8), 0x0000AAu);  // column 4: the space on blue
  EXPECT_EQ(picture.Pixel(4 * 8 + 4, 8), 0xAA0000u);  // column 5: the red block
  EXPECT_EQ(picture.Pixel(5 * 8 + 4, 8), 0x000000u);  // not written: a grey space on black
#else
  EXPECT_EQ(png_run.exit_code, 2);
  EXPECT_EQ(png_run.stderr_text, "zarvine-view: " + png + ": PNG output needs libansilove\n");
#endif
}

TEST(ViewPreviewsTest, BadInputGivesOneErrorLineAndNoPicture) {
  TemporaryDirectory directory;
  const std::string& d = directory.path;
  ASSERT_EQ(::mkdir((d + "/folder.ASC").c_str(), 0755), 0);
  Put(d + "/SHORT.BIN", std::string(3999, '\x07'));
  Put(d + "/GOOD.BIN", std::string(4000, '\x1F'));
  Put(d + "/old.png", "yesterday's picture");
  Put(d + "/old.html", "yesterday's page");
  {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = d + "/socket";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(listener);
  }
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::string error_names;  // the error line names this file
  };
  const std::vector<Case> cases = {
      {"missing bulletin", {"--png", d + "/old.png", d + "/NONE.ASC"}, d + "/NONE.ASC"},
      {"a directory as the bulletin",
       {"--html", d + "/old.html", d + "/folder.ASC"},
       d + "/folder.ASC"},
      {"a .BIN one byte short",
       {"--png", d + "/old.png", "--html", d + "/old.html", d + "/SHORT.BIN"},
       d + "/SHORT.BIN"},
      {"a picture into a missing folder",
       {"--png", d + "/no/such/x.png", d + "/GOOD.BIN"},
       d + "/no/such/x.png"},
      {"a page into a missing folder",
       {"--html", d + "/no/such/x.html", d + "/GOOD.BIN"},
       d + "/no/such/x.html"},
      {"a page over a directory",
       {"--html", d + "/folder.ASC", d + "/GOOD.BIN"},
       d + "/folder.ASC"},
      {"a page over a socket", {"--html", d + "/socket", d + "/GOOD.BIN"}, d + "/socket"},
      {"a name with control bytes, shown escaped",
       {"--html", d + "/no/\x1B[2J\x7F.html", d + "/GOOD.BIN"},
       d + "/no/\\x1B[2J\\x7F.html"},
  };
  for (const Case& test : cases) {
    const ViewRun run = RunView(d, test.arguments);
    EXPECT_EQ(run.exit_code, 2) << test.label;
    EXPECT_EQ(run.stderr_text.rfind("zarvine-view: " + test.error_names + ": ", 0), 0u)
        << test.label << ": " << run.stderr_text;
    ASSERT_FALSE(run.stderr_text.empty()) << test.label;
    EXPECT_EQ(run.stderr_text.find('\n'), run.stderr_text.size() - 1) << test.label;
  }
  // Yesterday's files are as they were, and no temporary file is left anywhere.
  EXPECT_EQ(Contents(d + "/old.png"), "yesterday's picture");
  EXPECT_EQ(Contents(d + "/old.html"), "yesterday's page");
  EXPECT_EQ(DirectoryEntries(d), (std::vector<std::string>{"GOOD.BIN", "SHORT.BIN", "folder.ASC",
                                                           "old.html", "old.png", "socket"}));
  EXPECT_TRUE(DirectoryEntries(d + "/folder.ASC").empty());
}

// Outputs that are no files: "-" and a link like /dev/stdout go to standard output, a FIFO and a
// device are written through and stay what they are, a link to a file gets its target replaced.
TEST(ViewPreviewsTest, WritesThroughStreamsAndKeepsLinks) {
  TemporaryDirectory directory;
  const std::string& d = directory.path;
  const std::string bulletin = d + "/BULL1.ASC";
  Put(bulletin, "@7|14|17Top |04\xDB\r\n");
  std::string error;
  // The page as the viewer must write it, titled with the bulletin's base name.
  const auto expected_page = [&] {
    const std::string page_path = d + "/expected.html";
    const ViewRun run = RunView(d, {"--html", page_path, bulletin});
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    std::string page = Contents(page_path);
    ::unlink(page_path.c_str());
    return page;
  }();
  ASSERT_NE(expected_page.find("<title>BULL1.ASC</title>"), std::string::npos);

  // Standard output, named "-" and through a link to this process's descriptor 1 (a pipe).
  ASSERT_EQ(::symlink("/proc/self/fd/1", (d + "/stdout").c_str()), 0);
  for (const std::string& output : {std::string("-"), d + "/stdout"}) {
    const ViewRun run = RunView(d, {"--html", output, bulletin});
    EXPECT_EQ(run.exit_code, 0) << output << ": " << run.stderr_text;
    EXPECT_EQ(run.stdout_bytes, expected_page) << output;
  }
  char link_text[64] = {};
  ASSERT_GT(::readlink((d + "/stdout").c_str(), link_text, sizeof link_text - 1), 0);
  EXPECT_STREQ(link_text, "/proc/self/fd/1");

  // A FIFO with a reader: the bytes go through it, and it stays a FIFO.
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int descriptor = ::open((d + "/fifo").c_str(), O_RDONLY | O_CLOEXEC);  // waits
    char buffer[8192];
    ssize_t got = 0;
    while (descriptor >= 0 && (got = ::read(descriptor, buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
    if (descriptor >= 0) ::close(descriptor);
  });
  const ViewRun fifo_run = RunView(d, {"--html", d + "/fifo", bulletin});
  // Should the viewer not have opened the FIFO, the reader still gets its end of file.
  const int unblock = ::open((d + "/fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (unblock >= 0) ::close(unblock);
  reader.join();
  EXPECT_EQ(fifo_run.exit_code, 0) << fifo_run.stderr_text;
  EXPECT_EQ(received, expected_page);
  struct stat status {};
  ASSERT_EQ(::lstat((d + "/fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));

  // A device node (the numbers of /dev/null): written to, left a device.
  if (::mknod((d + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const ViewRun run = RunView(d, {"--html", d + "/null", bulletin});
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    ASSERT_EQ(::lstat((d + "/null").c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
  } else {
    ASSERT_EQ(errno, EPERM) << std::strerror(errno);
    std::cout << "skipped the device node: mknod is not permitted here\n";
  }

  // A link to a file: the file gets the page, the link stays.
  Put(d + "/www.html", "yesterday's page");
  ASSERT_EQ(::symlink("www.html", (d + "/page.html").c_str()), 0);
  {
    const ViewRun run = RunView(d, {"--html", d + "/page.html", bulletin});
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  }
  EXPECT_EQ(Contents(d + "/www.html"), expected_page);
  ASSERT_EQ(::lstat((d + "/page.html").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));

#if ZARVINE_HAVE_ANSILOVE
  // The picture on standard output is the picture.
  const ViewRun run = RunView(d, {"--png", "-", bulletin});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  Put(d + "/from-stdout.png", run.stdout_bytes);
  DecodedPng picture;
  ASSERT_TRUE(DecodePngFile(d + "/from-stdout.png", &picture, &error)) << error;
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 400);
  EXPECT_EQ(picture.Pixel(4 * 8 + 4, 8), 0xAA0000u);  // column 5: the red block
#endif
  for (const std::string& name : DirectoryEntries(d)) {
    EXPECT_EQ(name.find(".zarvine-"), std::string::npos) << "a temporary left behind: " << name;
  }
}

}  // namespace
}  // namespace zarvine
