// Fuzz target: a whole generation run in memory (reading, ranking, rendering, composition and
// the pipe-code writer) from arbitrary settings and file bytes.
//
// | offset | size | field       | meaning                                                    |
// |--------|------|-------------|------------------------------------------------------------|
// | 0      | 425  | ZARVINE.CFG | the settings record (missing bytes are zero)                |
// | 425    | 20   | ZARVINE.POS | positions of F and G                                       |
// | 445    | 2    | system      | little-endian: bit 15 set pads the bytes to a whole record; |
// |        |      |             | bits 0-14 the count of RENEGADE.DAT bytes that follow      |
// | ...    | 1    | backgrounds | bit b - 1: bulletin b's .BIN follows, as the system file: a |
// |        |      |             | 2-byte length, bit 15 padding it (with its first byte) to   |
// |        |      |             | 4000 bytes                                                 |
// | ...    | ...  | USERS.DAT   | the rest                                                   |
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "run/generation.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "generation_fuzz: %s\n", what);
    std::abort();
  }
}

struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t next = 0;
  std::span<const std::uint8_t> Take(std::size_t count) {
    count = std::min(count, data.size() - next);
    const auto taken = data.subspan(next, count);
    next += count;
    return taken;
  }
  std::uint16_t Word() {
    const auto bytes = Take(2);
    return static_cast<std::uint16_t>((bytes.size() > 0 ? bytes[0] : 0) |
                                      (bytes.size() > 1 ? bytes[1] << 8 : 0));
  }
  // A length-prefixed file: bit 15 pads it to `whole` bytes with its first byte (or zeros).
  std::vector<std::uint8_t> File(std::size_t whole) {
    const std::uint16_t length = Word();
    const auto bytes = Take(length & 0x7FFF);
    std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
    if ((length & 0x8000) != 0 && file.size() < whole) {
      file.resize(whole, file.empty() ? 0 : file[0]);
    }
    return file;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvine;
  Reader reader{std::span<const std::uint8_t>(data, size)};
  std::array<std::uint8_t, kConfigRecordSize> config_bytes{};
  const auto config_part = reader.Take(kConfigRecordSize);
  std::copy(config_part.begin(), config_part.end(), config_bytes.begin());
  Settings settings;
  settings.config = DecodeConfigRecord(config_bytes);
  settings.positions = DecodePositionsRecord(reader.Take(kPositionsFileSize));

  const std::vector<std::uint8_t> system_file = reader.File(kSystemRecordSize);
  const auto present = reader.Take(1);
  std::array<std::vector<std::uint8_t>, kBulletinCount> backgrounds;
  for (int b = 0; b < kBulletinCount; ++b) {
    if (!present.empty() && (present[0] & (1 << b)) != 0) {
      backgrounds[b] = reader.File(kScreenImageSize);
    }
  }
  GenerationInput input;
  input.system_file = system_file;
  input.user_file = reader.Take(size);
  for (int b = 0; b < kBulletinCount; ++b) input.backgrounds[b] = backgrounds[b];

  GenerationState state;
  std::vector<GeneratedBulletin> bulletins;
  std::string error;
  const bool made = GenerateBulletins(settings, input, state, &bulletins, &error);
  Check(made == (system_file.size() >= kSystemRecordSize), "a short system file was not refused");
  if (!made) {
    Check(!error.empty() && bulletins.empty(), "a refused run gave bulletins or no reason");
    return 0;
  }
  std::size_t active = 0;
  for (int b = 0; b < kBulletinCount; ++b) active += settings.config.BulletinActive[b] != 0;
  Check(bulletins.size() == active, "not one bulletin per active bulletin");
  // "@7", then at most 25 lines of at most 79 cells, each with two colour codes, and CR LF.
  constexpr std::size_t kLongestAsc = 2 + 25 * (79 * 7 + 2);
  int previous = 0;
  for (const GeneratedBulletin& bulletin : bulletins) {
    Check(bulletin.bulletin > previous && bulletin.bulletin <= kBulletinCount, "bulletin order");
    previous = bulletin.bulletin;
    Check(bulletin.path == BulletinPath(state.directories, settings.config, bulletin.bulletin),
          "the bulletin's path");
    if (bulletin.skipped) {
      Check(!bulletin.error.empty() && bulletin.bytes.empty(), "a skipped bulletin");
      Check(settings.config.BulletinBackground[bulletin.bulletin - 1] == 1 &&
                backgrounds[bulletin.bulletin - 1].size() < kScreenImageSize,
            "a bulletin skipped with a whole background");
      continue;
    }
    Check(bulletin.bytes.rfind("@7", 0) == 0, "a bulletin without its @7");
    Check(bulletin.bytes.size() <= kLongestAsc, "a bulletin longer than any screen");
  }
  return 0;
}
