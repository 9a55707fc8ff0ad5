// The bare reader: the least work a generation run must do with the user file, for the benchmark
// to time the run against. It reads exactly the fields a run looks at in each record from record
// 2 on (the name's length byte, the Deleted flag, and for a user not deleted the two kilobyte
// counters and the four others), on one thread, through 8 MiB mapped windows whose pages are
// faulted in as they are touched (no MAP_POPULATE, no read-ahead advice), and folds them into a
// line it prints, so that no read can be optimised away. It ranks nothing.
//
//   zarvine-bare-reader [--record-size N] [--flags-offset N] [--deleted-bit N]
//                       [--upload-k-offset N] [--download-k-offset N]
//                       [--counter-offsets A,B,C,D] [--counter-bytes 2|4]
//                       [--window-mib N] USERS.DAT
//
// The defaults are the 1567-byte layout:
//
// | offset | size | field                                     |
// |--------|------|-------------------------------------------|
// | 0      | 1    | length of Name                            |
// | 373    | 1    | UserFlags, bit 1: Deleted                 |
// | 409    | 4    | UploadK (signed)                          |
// | 413    | 4    | DownloadK (signed)                        |
// | 423    | 2    | UploadFiles, DownloadFiles, Calls, Posts  |
// | ...    |      | at 423, 425, 427, 429 (unsigned)          |
//
// Other layouts are given by their offsets, e.g. 562-byte records with 32-bit counters:
//   --record-size 562 --flags-offset 560 --upload-k-offset 490 --download-k-offset 494
//   --counter-offsets 482,486,498,502 --counter-bytes 4
//
// This is a measuring tool for a file that does not change while it runs: it has no guard for a
// file cut under its mapping (that would end it with SIGBUS). Every field it reads lies inside a
// record, checked against the record size before reading starts.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::uint64_t kFirstRecord = 2;  // 0: the new-user template, 1: the sysop

struct Layout {
  std::uint64_t record_size = 1567;
  std::uint64_t flags_offset = 373;
  int deleted_bit = 1;
  std::uint64_t upload_k_offset = 409;
  std::uint64_t download_k_offset = 413;
  std::array<std::uint64_t, 4> counter_offsets = {423, 425, 427, 429};
  std::uint64_t counter_bytes = 2;
};

struct Options {
  Layout layout;
  std::uint64_t window_bytes = 8 * 1024 * 1024;
  std::string path;
};

// What the fields of every user not deleted add up to.
struct Fold {
  std::uint64_t users = 0;
  std::uint64_t deleted = 0;
  std::uint64_t name_bytes = 0;
  std::int64_t kilobytes = 0;
  std::uint64_t counters = 0;
};

std::int32_t ReadSigned32(const std::uint8_t* bytes) {
  const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                              std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
  return static_cast<std::int32_t>(value);
}

std::uint32_t ReadUnsigned(const std::uint8_t* bytes, std::uint64_t size) {
  if (size == 2) return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8;
  return static_cast<std::uint32_t>(ReadSigned32(bytes));
}

void FoldRecords(const std::uint8_t* records, std::uint64_t count, const Layout& layout,
                 Fold* fold) {
  const auto deleted_mask = static_cast<std::uint8_t>(1u << layout.deleted_bit);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* record = records + i * layout.record_size;
    if ((record[layout.flags_offset] & deleted_mask) != 0) {
      ++fold->deleted;
      continue;
    }
    ++fold->users;
    fold->name_bytes += record[0];
    fold->kilobytes += ReadSigned32(record + layout.upload_k_offset);
    fold->kilobytes += ReadSigned32(record + layout.download_k_offset);
    for (const std::uint64_t offset : layout.counter_offsets) {
      fold->counters += ReadUnsigned(record + offset, layout.counter_bytes);
    }
  }
}

// Folds records kFirstRecord..record_count through windows: window k holds the records that
// start in bytes [k * window, (k + 1) * window), mapped from the page that holds the first.
bool FoldFile(int descriptor, std::uint64_t record_count, const Options& options, Fold* fold) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t size = options.layout.record_size;
  std::uint64_t next = kFirstRecord;
  while (next < record_count) {
    const std::uint64_t begin = next * size;
    const std::uint64_t window_end = (begin / options.window_bytes + 1) * options.window_bytes;
    const std::uint64_t last = std::min(record_count, (window_end + size - 1) / size);
    const std::uint64_t map_offset = begin - begin % page;
    const std::uint64_t map_size = last * size - map_offset;
    void* mapped = ::mmap(nullptr, map_size, PROT_READ, MAP_SHARED, descriptor,
                          static_cast<off_t>(map_offset));
    if (mapped == MAP_FAILED) {
      std::fprintf(stderr, "zarvine-bare-reader: mmap: %s\n", std::strerror(errno));
      return false;
    }
    FoldRecords(static_cast<const std::uint8_t*>(mapped) + (begin - map_offset), last - next,
                options.layout, fold);
    ::munmap(mapped, map_size);
    next = last;
  }
  return true;
}

bool ParseNumber(const char* text, std::uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  *value = parsed;
  return true;
}

bool ParseOffsets(const char* text, std::array<std::uint64_t, 4>* offsets) {
  std::string rest = text;
  for (std::size_t i = 0; i < offsets->size(); ++i) {
    const std::size_t comma = rest.find(',');
    if ((comma == std::string::npos) != (i + 1 == offsets->size())) return false;
    if (!ParseNumber(rest.substr(0, comma).c_str(), &(*offsets)[i])) return false;
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
  return true;
}

// True when every field read lies inside the record.
bool LayoutFits(const Layout& layout) {
  const std::uint64_t size = layout.record_size;
  bool fits = size >= 1 && layout.flags_offset < size && layout.deleted_bit >= 0 &&
              layout.deleted_bit < 8 && layout.upload_k_offset + 4 <= size &&
              layout.download_k_offset + 4 <= size &&
              (layout.counter_bytes == 2 || layout.counter_bytes == 4);
  for (const std::uint64_t offset : layout.counter_offsets) {
    fits = fits && offset + layout.counter_bytes <= size;
  }
  return fits;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  Layout& layout = options->layout;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--", 0) != 0) {
      if (!options->path.empty()) return false;
      options->path = argument;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    std::uint64_t number = 0;
    bool ok = true;
    if (argument == "--counter-offsets") {
      ok = ParseOffsets(value, &layout.counter_offsets);
    } else if (!ParseNumber(value, &number)) {
      return false;
    } else if (argument == "--record-size") {
      layout.record_size = number;
    } else if (argument == "--flags-offset") {
      layout.flags_offset = number;
    } else if (argument == "--deleted-bit") {
      ok = number < 8;
      layout.deleted_bit = static_cast<int>(number % 8);
    } else if (argument == "--upload-k-offset") {
      layout.upload_k_offset = number;
    } else if (argument == "--download-k-offset") {
      layout.download_k_offset = number;
    } else if (argument == "--counter-bytes") {
      layout.counter_bytes = number;
    } else if (argument == "--window-mib") {
      ok = number >= 1 && number <= 1024;
      options->window_bytes = number * 1024 * 1024;
    } else {
      return false;
    }
    if (!ok) return false;
  }
  return !options->path.empty() && LayoutFits(layout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: zarvine-bare-reader [--record-size N] [--flags-offset N] "
                 "[--deleted-bit N] [--upload-k-offset N] [--download-k-offset N] "
                 "[--counter-offsets A,B,C,D] [--counter-bytes 2|4] [--window-mib N] FILE\n"
                 "(every field must lie inside the record)\n");
    return 2;
  }
  const int descriptor = ::open(options.path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    std::fprintf(stderr, "zarvine-bare-reader: %s: %s\n", options.path.c_str(),
                 descriptor < 0 ? std::strerror(errno) : "not a regular file");
    return 1;
  }
  const std::uint64_t record_count =
      static_cast<std::uint64_t>(status.st_size) / options.layout.record_size;
  Fold fold;
  if (!FoldFile(descriptor, record_count, options, &fold)) return 1;
  ::close(descriptor);
  std::printf(
      "records %llu users %llu deleted %llu name-bytes %llu kilobytes %lld counters %llu\n",
      static_cast<unsigned long long>(record_count), static_cast<unsigned long long>(fold.users),
      static_cast<unsigned long long>(fold.deleted),
      static_cast<unsigned long long>(fold.name_bytes), static_cast<long long>(fold.kilobytes),
      static_cast<unsigned long long>(fold.counters));
  return 0;
}
