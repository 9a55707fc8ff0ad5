// Reading a file of fixed-size records in one sequential pass, with memory that does not depend
// on its size: through mapped windows of the file, or with read() into a bounded buffer (a file
// that cannot be mapped). The reader knows nothing of what the records hold: it hands
// runs of whole records to a visitor.
//
// The one hazard of mapping: a file cut while its window is mapped raises SIGBUS on the pages past
// its new end. For the length of one read the reader installs a SIGBUS handler that returns from
// the window (its one documented thread_local names the window), asks the visitor to go back to
// where it was before the window, and visits the records the file still holds whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/file_system.h"

namespace zarvine {

/// Bytes of the file mapped at a time: small enough that the mapped pages stay a small part of the
/// run's memory, large enough that mapping costs nothing next to reading.
inline constexpr std::size_t kRecordWindowBytes = 2 * 1024 * 1024;

/// How a record file is read; the defaults are the program's. Tests and measurements change them.
struct RecordReadOptions {
  FileSystem files;  // the host's, or a tree in memory whose windows are its own bytes
  std::size_t window_bytes = kRecordWindowBytes;  // at least one record is mapped at a time
  bool map_file = true;  // false: read() into a bounded buffer, as for a file that cannot be mapped
  /// Called before the bytes [offset, offset + size) of the file are read: after they are
  /// mapped, or before the read() that fetches them. Tests shrink the file here (the descriptor
  /// is -1 for a file in memory).
  std::function<void(int descriptor, std::uint64_t offset, std::size_t size)> before_read;
  /// Asked before each window (or buffer) is read: true ends the pass there, a failure whose
  /// reason is kReadInterrupted. A signal then ends a pass over a large file on a slow disk
  /// within a window's time.
  std::function<bool()> interrupted;
};

/// The reason a pass that `interrupted` ended gives.
inline constexpr char kReadInterrupted[] = "interrupted";

/// What is done with the records, and what they are.
struct RecordVisitor {
  std::size_t record_size = 1;
  std::uint64_t first_record = 0;  // records before it are never visited
  /// What the file is ("user file").
  std::string_view file_kind = "record file";
  /// Visits `count` whole records that start at `records`; the first is record number
  /// `first_index`. Reading a record may fault (a mapped file that shrank): read every byte a
  /// record gives before acting on it, so that a fault never leaves the work half done.
  std::function<void(const std::uint8_t* records, std::size_t count, std::uint64_t first_index)>
      visit;
  /// Called before the records of a mapped window are visited: remember what the visits changed.
  std::function<void()> checkpoint;
  /// The window was cut short: go back to the last checkpoint. Its records still held are then
  /// visited again.
  std::function<void()> rollback;
};

/// Visits every whole record of the file at `path` from `visitor.first_record` on, in order, each
/// once (after a rollback, again). A trailing partial record is ignored. A regular file is read
/// as far as it was long when opened: bytes added while it is read are not visited, and when it
/// shrinks only the records it still holds whole count. Anything but a regular file (a FIFO, a
/// device, a directory) is refused before it is opened: "cannot read: not a regular file". On
/// failure `error` says what is wrong without naming the file. `length`, when not null, gets the
/// bytes the pass took as the file's length: the file's size when it was opened, or, when it was
/// cut while read, the bytes it still held whole records of.
bool ReadRecordFile(const std::string& path, const RecordVisitor& visitor,
                    const RecordReadOptions& options, std::string* error,
                    std::uint64_t* length = nullptr);

}  // namespace zarvine
