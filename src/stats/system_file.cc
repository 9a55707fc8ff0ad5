/*
 * Reads the fixed-size record at the start of a system file and decodes two directory names from
 * it. Where those names lie depends on a layout, looked up in one table by user record size or by
 * the size of the whole file. One ReadSystemFile hands back the raw record and file size, which is
 * what a caller needs to pick a layout before decoding; the other builds on it and decodes at once
 * without naming a layout.
 */
#include "stats/system_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "base/message_text.h"
#include "base/str.h"

namespace zarvine {
const SystemFileLayout* SystemFileLayoutOf(std::size_t user_record_size) {
  for (const SystemFileLayout& layout : kSystemFileLayouts) {
    if (layout.user_record_size == user_record_size) return &layout;
  }
  return nullptr;
}

const SystemFileLayout* SystemFileLayoutOfSize(std::uint64_t system_file_size) {
  // An empty file matches no layout, whatever sizes the table lists.
  if (system_file_size == 0) return nullptr;
  for (const SystemFileLayout& layout : kSystemFileLayouts) {
    // Only an exact size matches, and the first layout listing it wins, so table order matters if
    // two share a size.
    if (std::find(layout.sizes.begin(), layout.sizes.end(), system_file_size) !=
        layout.sizes.end()) {
      return &layout;
    }
  }
  return nullptr;
}

SystemDirectories DecodeSystemRecord(std::span<const std::uint8_t> record,
                                     const SystemFileLayout& layout) {
  SystemDirectories directories;
  // Either field may come last: with offsets 100 and 200 the record must hold 200 + kSize bytes.
  const std::size_t end =
      std::max(layout.user_file_dir_offset, layout.bulletin_dir_offset) + Str<40>::kSize;
  // A record too short for both fields yields neither, rather than one name without the other.
  if (record.size() < end) return directories;
  directories.BulletinDir = Str<40>::Decode(record, layout.bulletin_dir_offset).Text();
  directories.UserFileDir = Str<40>::Decode(record, layout.user_file_dir_offset).Text();
  return directories;
}

bool ReadSystemFile(const std::string& path, SystemFileHead* head, std::string* error,
                    const FileSystem& files) {
  ReadableFile file;
  if (OpenForReading(path, &file, error, files) != 0) {
    *error = (*error == kNotRegularFile ? "cannot read: " : "cannot open: ") + *error;
    return false;
  }
  const auto fail = [&](int error_number) {
    *error = "cannot read: " + ErrnoText(error_number);
    return false;
  };

  // Read until the record is full or the file ends.
  std::vector<std::uint8_t> record(kSystemRecordSize);
  std::size_t filled = 0;
  while (filled < record.size()) {
    int error_number = 0;
    // A read may return less than was asked for, so each pass continues at the offset already
    // reached.
    const std::int64_t got = ReadAt(file, filled, std::span(record).subspan(filled), &error_number);
    if (got < 0) return fail(error_number);
    // End of file is no read error here; the size check below reports the short record.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  FileStatus status;
  if (const int failed = OpenStatusOf(file, &status); failed != 0) return fail(failed);
  // The size it has now, or the bytes read when it grew meanwhile.
  const std::uint64_t size = std::max<std::uint64_t>(filled, status.size);
  if (filled < record.size()) {
    *error = "too short: " + std::to_string(filled) + " bytes, a system record is " +
             std::to_string(kSystemRecordSize);
    return false;
  }
  // The result is stored only after the last check, so a failed call leaves *head as it was.
  head->size = size;
  head->record = std::move(record);
  return true;
}

bool ReadSystemFile(const std::string& path, SystemDirectories* directories, std::string* error) {
  SystemFileHead head;
  // On failure *directories keeps its old value and *error holds the reason.
  if (!ReadSystemFile(path, &head, error)) return false;
  *directories = DecodeSystemRecord(head.record);
  return true;
}

}  // namespace zarvine
