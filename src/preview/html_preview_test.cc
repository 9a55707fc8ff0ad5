#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "preview/png_for_tests.h"
#include "preview/previews.h"

namespace zarvine {
namespace {

constexpr std::uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
constexpr std::uint8_t kFullBlock = 0xDB;

// The page's cells are 9x16 pixels, from the page's top left.
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;

TEST(HtmlPreviewTest, PageIsSelfContainedAndEscaped) {
  ScreenImage image = FilledImage(Cell{0x20, 0x07});
  const std::string text = "<b>&\"'\xC9\xCD\xBB\xAF\xFE";
  for (std::size_t i = 0; i < text.size(); ++i) {
    image.Set(static_cast<int>(i) + 1, 1, Cell{static_cast<std::uint8_t>(text[i]), 0x0F});
  }
  const std::string html = HtmlPreview(image, "BULL<1>&\".ASC");
  EXPECT_NE(html.find("<title>BULL&lt;1&gt;&amp;&quot;.ASC</title>"), std::string::npos);
  // Code page 437 as Unicode: box corners and line, "»", "■"; markup characters escaped.
  for (const char* shown : {"&lt;", "b", "&gt;", "&amp;", "&quot;", "&#39;", "\u2554", "\u2550",
                            "\u2557", "\u00BB", "\u25A0"}) {
    EXPECT_NE(html.find(std::string(">") + shown + "</span>"), std::string::npos) << shown;
  }
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // Nothing is fetched from elsewhere.
  for (const char* external : {"<script", "<link", "<img", "<iframe", "src=", "href=", "url(",
                               "@import", "@font-face", "http:", "https:"}) {
    EXPECT_EQ(html.find(external), std::string::npos) << external;
  }
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
}

TEST(HtmlPreviewTest, AnOutputThatCannotBeWrittenIsReported) {
  TemporaryDirectory directory;
  ASSERT_EQ(::mkdir((directory.path + "/taken").c_str(), 0755), 0);
  const ScreenImage image = FilledImage(Cell{0x20, 0x07});
  for (const std::string& path :
       {directory.path + "/no/such/dir/B.html", directory.path + "/taken"}) {
    std::string error;
    EXPECT_FALSE(WriteHtmlPreview(image, "B.ASC", path, &error)) << path;
    EXPECT_FALSE(error.empty()) << path;
  }
  EXPECT_EQ(DirectoryEntries(directory.path), std::vector<std::string>{"taken"});
  std::string error;
  const std::string path = directory.path + "/B.html";
  ASSERT_TRUE(WriteHtmlPreview(image, "B.ASC", path, &error)) << error;
  std::string bytes;
  ASSERT_EQ(ReadFileStart(path, 1 << 20, &bytes, &error), ReadOutcome::kRead);
  EXPECT_EQ(bytes, HtmlPreview(image, "B.ASC"));
}

// The chromium on PATH, or "" when there is none.
std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::string directories = path ? path : "";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string candidate = directories.substr(start, end - start) + "/chromium";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs headless chromium on the page and leaves its screenshot at `screenshot`. Chromium runs in
// its own process group with a fresh profile, and is killed if it takes more than a minute.
bool TakeScreenshot(const std::string& chromium, const std::string& page,
                    const std::string& screenshot, int virtual_milliseconds,
                    const std::string& work_directory, std::string* error) {
  const std::string profile = screenshot + ".profile";
  std::vector<std::string> arguments = {
      chromium,
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--user-data-dir=" + profile,
      "--force-device-scale-factor=1",
      "--hide-scrollbars",
      "--virtual-time-budget=" + std::to_string(virtual_milliseconds),
      "--window-size=800,480",
      "--screenshot=" + screenshot};
  // Chromium refuses to run as root inside its sandbox.
  if (::geteuid() == 0) arguments.push_back("--no-sandbox");
  arguments.push_back("file://" + page);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string log = work_directory + "/chromium.log";

  const pid_t child = ::fork();
  if (child < 0) {
    *error = "cannot fork";
    return false;
  }
  if (child == 0) {
    ::setpgid(0, 0);
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (output >= 0) {
      ::dup2(output, 1);
      ::dup2(output, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-child, SIGKILL);
      ::waitpid(child, &status, 0);
      *error = "chromium took more than a minute";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "chromium failed; see " + log;
    return false;
  }
  return true;
}

// Row 1: the 16 foregrounds as full blocks on black. Row 2: the 8 backgrounds as spaces.
// Row 3: a blinking space on red, a blinking yellow block, a steady yellow block. The rest is
// blue, and the last cell cyan, so the edges of the grid show against the black page.
ScreenImage BrowserScreen() {
  ScreenImage image = FilledImage(Cell{0x20, 0x17});
  for (int colour = 0; colour < 16; ++colour) {
    image.Set(colour + 1, 1, Cell{kFullBlock, static_cast<std::uint8_t>(colour)});
  }
  for (int colour = 0; colour < 8; ++colour) {
    image.Set(colour + 1, 2, Cell{0x20, static_cast<std::uint8_t>((colour << 4) | 0x0F)});
  }
  image.Set(1, 3, Cell{0x20, 0xC0});
  image.Set(2, 3, Cell{kFullBlock, 0x8E});
  image.Set(3, 3, Cell{kFullBlock, 0x0E});
  image.Set(80, 25, Cell{0x20, 0x30});
  return image;
}

std::uint32_t CellCentre(const DecodedPng& png, int column, int row) {
  return png.Pixel((column - 1) * kCellWidth + kCellWidth / 2,
                   (row - 1) * kCellHeight + kCellHeight / 2);
}

TEST(HtmlPreviewTest, BrowserShowsTheGridInVgaColours) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on PATH";
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string html = HtmlPreview(BrowserScreen(), "BULL1.ASC");
  const std::size_t head_end = html.find("</head>");
  ASSERT_NE(head_end, std::string::npos);

  // Blink is an animation of the page's own; each screenshot holds it at one moment of its
  // 0.457 s cycle (paused there, so a loaded machine cannot shift the moment). The foreground
  // shows for the first half of the cycle, up to 0.2285 s, and is hidden for the second.
  for (const int milliseconds : {100, 200, 300, 420}) {
    const std::string page = directory.path + "/BULL1-" + std::to_string(milliseconds) + ".html";
    std::string held = html;
    held.insert(head_end, "<style>.k{animation-play-state:paused!important;animation-delay:-" +
                              std::to_string(milliseconds) + "ms!important}</style>\n");
    std::ofstream(page, std::ios::binary) << held;
    std::string error;
    const std::string screenshot = directory.path + "/shot" + std::to_string(milliseconds) + ".png";
    ASSERT_TRUE(TakeScreenshot(chromium, page, screenshot, 100, directory.path, &error)) << error;
    DecodedPng png;
    ASSERT_TRUE(DecodePngFile(screenshot, &png, &error)) << error;
    ASSERT_GE(png.width, 721);
    ASSERT_GE(png.height, 401);
    const std::string at = " at " + std::to_string(milliseconds) + " ms";

    // The grid is exactly 80x9 by 25x16 pixels: the last cell's corners, then the page.
    EXPECT_EQ(png.Pixel(719, 399), kVga[3]) << at;
    EXPECT_EQ(png.Pixel(711, 384), kVga[3]) << at;
    EXPECT_EQ(png.Pixel(710, 399), kVga[1]) << at;
    EXPECT_EQ(png.Pixel(719, 383), kVga[1]) << at;
    EXPECT_EQ(png.Pixel(720, 399), kVga[0]) << at;
    EXPECT_EQ(png.Pixel(719, 400), kVga[0]) << at;
    EXPECT_EQ(png.Pixel(0, 48), kVga[1]) << at;
    for (int colour = 0; colour < 16; ++colour) {
      EXPECT_EQ(CellCentre(png, colour + 1, 1), kVga[colour]) << "foreground " << colour << at;
    }
    for (int colour = 0; colour < 8; ++colour) {
      EXPECT_EQ(CellCentre(png, colour + 1, 2), kVga[colour]) << "background " << colour << at;
    }
    // A blinking cell keeps its (not bright) background; its foreground comes and goes.
    EXPECT_EQ(CellCentre(png, 1, 3), kVga[4]) << at;
    EXPECT_EQ(CellCentre(png, 3, 3), kVga[14]) << at;
    const std::uint32_t blinking = CellCentre(png, 2, 3);
    EXPECT_EQ(blinking, milliseconds < 228 ? kVga[14] : kVga[0]) << at;
  }
}

}  // namespace
}  // namespace zarvine
