// Fuzz target: loading a ZARVINE.CFG / ZARVINE.POS pair from disk, then saving and loading it
// again. The input is split into the two files:
//
// | offset | size | field      | meaning                                                  |
// |--------|------|------------|----------------------------------------------------------|
// | 0      | 1    | flags      | 0x01: ZARVINE.POS exists; 0x02: ZARVINE.CFG is a directory |
// | 1      | 2    | cfg length | little-endian; cut to the bytes that follow              |
// | 3      | ...  | bytes      | ZARVINE.CFG's bytes, then ZARVINE.POS's                  |
//
// Besides never crashing, loading must give back exactly the bytes that were on disk: the first
// 425 bytes re-encode to themselves, the positions to the first 20 bytes (zero-padded), and a
// save followed by a load returns the same settings.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "settings/config_file.h"

namespace {

std::string directory;  // one scratch directory for the whole fuzzing process

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "settings_fuzz: %s\n", what);
    std::abort();
  }
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr, "cannot create a scratch file");
  Check(size == 0 || std::fwrite(data, 1, size, file) == size, "cannot write a scratch file");
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/zarvine-settings-fuzz-XXXXXX";
  Check(mkdtemp(pattern) != nullptr, "cannot make a scratch directory");
  directory = pattern;
  std::atexit([] { std::filesystem::remove_all(directory); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvine;
  if (size < 3) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t cfg_length = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
  const std::uint8_t* cfg = data + 3;
  const std::uint8_t* pos = cfg + cfg_length;
  const std::size_t pos_length = size - 3 - cfg_length;

  const std::string cfg_path = directory + "/" + kConfigFileName;
  const std::string pos_path = directory + "/" + kPositionsFileName;
  std::filesystem::remove_all(cfg_path);
  std::filesystem::remove_all(pos_path);
  const bool cfg_is_directory = (flags & 0x02) != 0;
  const bool pos_exists = (flags & 0x01) != 0;
  if (cfg_is_directory) {
    Check(mkdir(cfg_path.c_str(), 0700) == 0, "cannot make the directory");
  } else {
    WriteBytes(cfg_path, cfg, cfg_length);
  }
  if (pos_exists) WriteBytes(pos_path, pos, pos_length);

  Settings settings;
  std::string error;
  const ReadOutcome outcome = LoadSettings(directory, &settings, &error);
  if (cfg_is_directory || cfg_length < kConfigRecordSize) {
    Check(outcome == (cfg_is_directory ? ReadOutcome::kFailed : ReadOutcome::kDamaged),
          "a broken ZARVINE.CFG was not reported");
    Check(error.find(kConfigFileName) != std::string::npos, "the error does not name the file");
    return 0;
  }
  Check(outcome == ReadOutcome::kRead, "a whole ZARVINE.CFG did not load");
  const auto config_bytes = EncodeConfigRecord(settings.config);
  Check(std::equal(config_bytes.begin(), config_bytes.end(), cfg),
        "ZARVINE.CFG does not re-encode to its own bytes");
  std::uint8_t expected_positions[kPositionsFileSize] = {};
  if (pos_exists) std::memcpy(expected_positions, pos, std::min(pos_length, kPositionsFileSize));
  const auto position_bytes = EncodePositionsRecord(settings.positions);
  Check(std::equal(position_bytes.begin(), position_bytes.end(), expected_positions),
        "ZARVINE.POS does not re-encode to its own bytes");

  Check(SaveSettings(directory, settings, &error), "saving failed");
  Settings again;
  Check(LoadSettings(directory, &again, &error) == ReadOutcome::kRead, "reloading failed");
  Check(again == settings, "saved settings load differently");
  return 0;
}
