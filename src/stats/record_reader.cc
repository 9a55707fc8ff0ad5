#include "stats/record_reader.h"

#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "base/message_text.h"

namespace zarvine {
namespace {

// The read() fallback holds this many records at a time.
constexpr std::size_t kReadBufferRecords = 64;

std::string FailureText(const char* what, int error_number) {
  return std::string(what) + ": " + ErrnoText(error_number);
}

// Visits records [first_index, first_index + count) from `records`, leaving out those before the
// visitor's first record.
void VisitRecords(const RecordVisitor& visitor, const std::uint8_t* records, std::size_t count,
                  std::uint64_t first_index) {
  std::size_t skip = 0;
  if (first_index < visitor.first_record) {
    skip = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, visitor.first_record - first_index));
  }
  if (skip < count) {
    visitor.visit(records + skip * visitor.record_size, count - skip, first_index + skip);
  }
}

// --- Reading through a mapped window ---------------------------------------------------------

// Where a bus error in the mapped window returns to. Pages of a mapping that lie wholly past
// the file's end (it shrank after it was mapped) raise SIGBUS when touched.
struct FaultGuard {
  sigjmp_buf jump;
  std::uintptr_t window_begin = 0;
  std::uintptr_t window_end = 0;
  std::uintptr_t fault = 0;  // the address that raised the last bus error
};

// The one static of the record reader: the guard of the thread that is reading a mapped
// window, or null. The SIGBUS handler can reach nothing else. It is thread_local because the
// bus error is delivered to the thread that touched the page.
thread_local FaultGuard* active_guard = nullptr;

void OnBusError(int signal_number, siginfo_t* info, void* /*context*/) {
  FaultGuard* guard = active_guard;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (guard != nullptr && address >= guard->window_begin && address < guard->window_end) {
    guard->fault = address;
    siglongjmp(guard->jump, 1);
  }
  // Not the window's fault: with the default action back, the access repeats and ends the
  // process as it would have without this handler.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
}

// Installs the handler for the lifetime of one read and puts everything back afterwards.
class BusErrorScope {
 public:
  explicit BusErrorScope(FaultGuard* guard) {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // SA_NODEFER: SIGBUS stays unblocked while the handler runs, so the mask is the same after
    // it jumps out as before, and the jump point need not save and restore it (a system call
    // for every window).
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGBUS, &action, &previous_) == 0;
    // A blocked SIGBUS raised by a fault kills the process whatever the handler.
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &bus, &previous_mask_);
    active_guard = guard;
  }
  ~BusErrorScope() {
    active_guard = nullptr;
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    if (installed_) sigaction(SIGBUS, &previous_, nullptr);
  }
  BusErrorScope(const BusErrorScope&) = delete;
  BusErrorScope& operator=(const BusErrorScope&) = delete;

  bool installed() const { return installed_; }

 private:
  struct sigaction previous_ {};
  sigset_t previous_mask_{};
  bool installed_ = false;
};

// False when a page of the window was gone: the file ends before it.
bool VisitWindow(FaultGuard& guard, const RecordVisitor& visitor, const std::uint8_t* records,
                 std::size_t count, std::uint64_t first_index) {
  if (sigsetjmp(guard.jump, 0) != 0) return false;
  VisitRecords(visitor, records, count, first_index);
  return true;
}

// A file's pages may sit in the page cache as large folios; the kernel maps a 2 MiB folio with
// one page-table entry only where the virtual address and the file offset agree modulo 2 MiB.
// Placing every window at an address congruent to its file offset modulo 2 MiB lets a warm read
// fault in a whole folio at a time, so reading the mapped records costs less than copying the
// file would.
constexpr std::uint64_t kMapAlignment = 2 * 1024 * 1024;

// The address space the windows of one read are mapped into, reserved once: each window is
// mapped over the one before it (MAP_FIXED replaces a mapping in one step, so the range is
// never left for another mapping to take), and the whole range is given back at the end: one
// mmap per window.
class WindowSpace {
 public:
  // Room for windows of up to `largest` bytes at any offset.
  explicit WindowSpace(std::uint64_t largest, std::uint64_t page)
      : size_((largest + page - 1) / page * page + 2 * kMapAlignment) {
    void* reserved =
        ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) return;
    begin_ = reinterpret_cast<std::uintptr_t>(reserved);
  }
  ~WindowSpace() {
    if (begin_ != 0) ::munmap(reinterpret_cast<void*>(begin_), size_);
  }
  WindowSpace(const WindowSpace&) = delete;
  WindowSpace& operator=(const WindowSpace&) = delete;

  bool reserved() const { return begin_ != 0; }

  // Maps `size` bytes of the file from `offset` (a multiple of the page size) read-only, at an
  // address congruent to `offset` modulo kMapAlignment, in place of the window before. Pages are
  // faulted in as they are touched: populating the window up front costs a walk of every page
  // where a fault maps a whole folio. Null when it cannot be mapped.
  const std::uint8_t* Map(ReadableFile& file, std::uint64_t offset, std::uint64_t size) const {
    const std::uintptr_t aligned = (begin_ + kMapAlignment - 1) / kMapAlignment * kMapAlignment;
    return MapWindow(file, reinterpret_cast<void*>(aligned + offset % kMapAlignment), offset, size);
  }

 private:
  std::uint64_t size_ = 0;
  std::uintptr_t begin_ = 0;
};

enum class MapOutcome { kDone, kCannotMap, kInterrupted };

// The whole records the file holds now; none when it cannot be asked.
std::uint64_t RecordsHeld(const ReadableFile& file, std::size_t record_size) {
  FileStatus status;
  if (OpenStatusOf(file, &status) != 0) return 0;
  return status.size / record_size;
}

// Visits records `*next` up to `record_count` through windows of the mapped file: window k
// holds the records that start in bytes [k * stride, (k + 1) * stride), and the last of them
// whole. On kCannotMap, `*next` is the first record not yet visited.
MapOutcome ReadMapped(ReadableFile& file, std::uint64_t record_count, const RecordVisitor& visitor,
                      const RecordReadOptions& options, std::uint64_t* next,
                      std::uint64_t* held_records) {
  const std::size_t record_size = visitor.record_size;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t stride =
      std::max<std::uint64_t>(page, (options.window_bytes + page - 1) / page * page);
  // A window holds the records that start in `stride` bytes, the last of them whole.
  const WindowSpace space(stride + record_size, page);
  if (!space.reserved()) return MapOutcome::kCannotMap;
  FaultGuard guard;
  BusErrorScope scope(&guard);
  if (!scope.installed()) return MapOutcome::kCannotMap;

  while (*next < record_count) {
    if (options.interrupted && options.interrupted()) return MapOutcome::kInterrupted;
    const std::uint64_t begin = *next * record_size;
    const std::uint64_t window_offset = begin - begin % stride;
    const std::uint64_t window_limit = window_offset + stride;
    const std::uint64_t last =
        std::min(record_count, (window_limit + record_size - 1) / record_size);
    const std::uint64_t map_size = last * record_size - window_offset;
    const std::uint8_t* bytes = space.Map(file, window_offset, map_size);
    if (bytes == nullptr) return MapOutcome::kCannotMap;
    if (options.before_read) options.before_read(file.descriptor, window_offset, map_size);

    guard.window_begin = reinterpret_cast<std::uintptr_t>(bytes);
    guard.window_end = guard.window_begin + map_size;
    // A file cut while its window is read gives zeros for the bytes past the cut in the page
    // that holds the new end (and a bus error for the pages after it), so a record could be
    // ranked with counters from before the cut and a name from after it. The window counts only
    // if the file still holds all of it once it has been read; otherwise the visitor goes back to
    // where it was before the window and the records the file still holds whole are visited
    // again.
    if (visitor.checkpoint) visitor.checkpoint();
    std::uint64_t limit = last;
    bool shrank = false;
    while (true) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
      const bool whole =
          limit <= *next ||
          VisitWindow(guard, visitor, bytes + (begin - window_offset), limit - *next, *next);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      const std::uint64_t held = RecordsHeld(file, record_size);
      if (whole && held >= limit) break;
      shrank = true;
      if (visitor.rollback) visitor.rollback();
      limit = std::min(limit, held);
      if (!whole) {
        // The record that faulted ends the file too, even where the file's size does not say
        // so (a page that cannot be read): each pass offers fewer records, so this ends.
        const std::uint64_t faulted = window_offset + (guard.fault - guard.window_begin);
        limit = std::min(limit, faulted / record_size);
      }
    }
    // The window stays mapped until the next one replaces it, or the space is given back.
    guard.window_begin = guard.window_end = 0;
    if (shrank) {
      // The file ends at the last record it still held whole.
      *held_records = limit;
      *next = record_count;
      return MapOutcome::kDone;
    }
    *next = last;
  }
  return MapOutcome::kDone;
}

// --- Reading with read() ---------------------------------------------------------------------

// Reads from the start of record `first_index` until the end of the file or record `limit`. A
// trailing partial record is ignored.
bool ReadStream(const ReadableFile& file, std::uint64_t first_index, std::uint64_t limit,
                const RecordVisitor& visitor, const RecordReadOptions& options, std::string* error,
                std::uint64_t* end) {
  const std::size_t record_size = visitor.record_size;
  std::vector<std::uint8_t> buffer(kReadBufferRecords * record_size);
  std::uint64_t index = first_index;  // record number of buffer[0]
  std::size_t filled = 0;
  while (index < limit) {
    if (options.interrupted && options.interrupted()) {
      *error = kReadInterrupted;
      return false;
    }
    const std::uint64_t wanted_records = std::min<std::uint64_t>(kReadBufferRecords, limit - index);
    const std::size_t wanted = static_cast<std::size_t>(wanted_records) * record_size;
    const std::uint64_t at = index * record_size + filled;
    if (options.before_read) options.before_read(file.descriptor, at, wanted - filled);
    int error_number = 0;
    const std::int64_t got =
        ReadAt(file, at, std::span(buffer).subspan(filled, wanted - filled), &error_number);
    if (got < 0) {
      *error = FailureText("cannot read", error_number);
      return false;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    const std::size_t whole = filled / record_size;
    if (whole == 0) continue;
    VisitRecords(visitor, buffer.data(), whole, index);
    index += whole;
    const std::size_t used = whole * record_size;
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(used),
              buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
    filled -= used;
  }
  *end = index * record_size + filled;
  return true;
}

}  // namespace

bool ReadRecordFile(const std::string& path, const RecordVisitor& visitor,
                    const RecordReadOptions& options, std::string* error, std::uint64_t* length) {
  ReadableFile file;
  if (OpenForReading(path, &file, error, options.files) != 0) {
    *error = (*error == kNotRegularFile ? "cannot read: " : "cannot open: ") + *error;
    return false;
  }

  FileStatus status;
  if (const int failed = OpenStatusOf(file, &status); failed != 0) {
    *error = FailureText("cannot read", failed);
    return false;
  }
  const std::size_t record_size = visitor.record_size;
  bool ok = true;
  std::uint64_t read_length = 0;
  if (status.type == FileType::kRegular) {
    // Bytes added while the file is read are not visited: the records are those there at the
    // start.
    read_length = status.size;
    const std::uint64_t record_count = read_length / record_size;
    std::uint64_t next = visitor.first_record;
    std::uint64_t held_records = record_count;
    // No POSIX_FADV_SEQUENTIAL: read cold through the mapped windows it made the run about a
    // tenth slower than without (its larger read-ahead), and a read() fallback reads ahead anyway.
    const MapOutcome mapped =
        options.map_file ? ReadMapped(file, record_count, visitor, options, &next, &held_records)
                         : MapOutcome::kCannotMap;
    if (mapped == MapOutcome::kInterrupted) {
      *error = kReadInterrupted;
      ok = false;
    } else if (mapped == MapOutcome::kCannotMap) {
      if (next < record_count) {
        std::uint64_t end = 0;
        ok = ReadStream(file, next, record_count, visitor, options, error, &end);
        // Cut while read: the file ends where reading did, or before, when it was cut below
        // the record reading started at.
        if (ok && end < record_count * record_size) {
          read_length = std::min(end, RecordsHeld(file, 1));
        }
      }
    }
    if (held_records < record_count) read_length = held_records * record_size;
  } else {
    // OpenForReading opens nothing else; a stream could hold the pass up for good.
    *error = std::string("cannot read: ") + kNotRegularFile;
    ok = false;
  }
  if (ok && length != nullptr) *length = read_length;
  return ok;
}

}  // namespace zarvine
