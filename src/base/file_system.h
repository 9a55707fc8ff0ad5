// The files the programs read and write, as one plain record: the host's own files, or a tree
// held in memory (the tests and the fuzzer). Every function here branches once, at the bottom,
// between the two; everything that works on files (path finding, the record reader, the
// replacement files, ZARVINE.SNP) is written once above them and runs the same over both.
//
// The tree in memory holds regular files (their bytes, permission bits, owner and group; hard
// links share one file), directories, symbolic links and FIFOs, by absolute path. Paths given to
// it are resolved as the kernel resolves them: from its current directory, "." and "..", each
// link followed (at most 40). It grants every permission, and a read never has to wait.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvine {

/// A regular file of the tree: its bytes are shared with the windows mapped of it, so a window
/// keeps the bytes it was mapped with while the file is cut or written.
struct MemoryFile {
  std::shared_ptr<std::vector<std::uint8_t>> bytes = std::make_shared<std::vector<std::uint8_t>>();
  mode_t mode = 0644;
  uid_t owner = 0;
  gid_t group = 0;
  std::uint64_t inode = 0;
};

enum class FileType { kRegular, kDirectory, kSymbolicLink, kFifo, kOther };

struct MemoryNode {
  FileType type = FileType::kRegular;
  std::shared_ptr<MemoryFile> file;  // a regular file
  std::string link;                  // a symbolic link's text
  mode_t mode = 0755;                // a directory's or FIFO's permission bits
  std::uint64_t inode = 0;           // all but a regular file
};

/// Files in memory, by absolute path ("/", "/bbs", "/bbs/USERS.DAT"); "/" is always there.
struct MemoryTree {
  std::map<std::string, MemoryNode> nodes = {
      {"/", MemoryNode{FileType::kDirectory, {}, {}, 0755, 1}}};
  std::string current = "/";  // the current directory
  mode_t umask = 022;
  uid_t owner = 0;  // who the files the programs create belong to
  gid_t group = 0;
  std::uint64_t next_inode = 2;
  std::uint64_t next_name = 0;  // for the names of new temporaries
};

/// The files a run works on: the host's (no tree) or `memory`'s, which must outlive every use.
struct FileSystem {
  MemoryTree* memory = nullptr;
};

/// What stat (or lstat) says of a name.
struct FileStatus {
  FileType type = FileType::kOther;
  mode_t mode = 0;  // permission bits (07777)
  uid_t owner = 0;
  gid_t group = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

/// The name's status, links followed: 0, or the error number (ENOENT for no such file).
int StatusOf(const FileSystem& files, const std::string& path, FileStatus* status);

/// The name's own status, a link not followed (lstat).
int LinkStatusOf(const FileSystem& files, const std::string& path, FileStatus* status);

/// The text of the symbolic link at `path` (readlink): 0, or the error number.
int ReadLinkText(const FileSystem& files, const std::string& path, std::string* text);

/// The path with every link, "." and ".." resolved (realpath), "" the current directory; none
/// when some part of it is missing.
std::optional<std::string> ResolvedPath(const FileSystem& files, const std::string& path);

/// The names in a folder ("" the current one), "." and ".." left out, in no set order: 0, or the
/// error number.
int ListFolder(const FileSystem& files, const std::string& folder, std::vector<std::string>* names);

/// Removes the name (unlink; not a directory): 0, or the error number.
int RemoveName(const FileSystem& files, const std::string& path);

/// Renames `from` over `to` (rename): 0, or the error number.
int RenameName(const FileSystem& files, const std::string& from, const std::string& to);

/// Gives the file at `existing` the new name `name` (link; EEXIST when it is taken): 0, or the
/// error number.
int LinkName(const FileSystem& files, const std::string& existing, const std::string& name);

/// Makes the names in the folder durable (fsync of the folder); nothing to do in memory.
void SyncFolder(const FileSystem& files, const std::string& folder);

/// The umask of the process, or the tree's.
mode_t CreationMask(const FileSystem& files);

/// A regular file open for reading.
struct ReadableFile {
  ReadableFile() = default;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ~ReadableFile();

  int descriptor = -1;                                // the host's
  std::shared_ptr<MemoryFile> memory;                 // the tree's
  std::shared_ptr<std::vector<std::uint8_t>> window;  // the bytes of the window mapped last
};

/// Opens the regular file at `path` for reading, links followed unless `follow_links` is false
/// (then a link is refused, ELOOP): 0, or the error number (EINVAL: not a regular file). It never
/// waits on a FIFO put in the file's place.
int OpenRegularFile(const FileSystem& files, const std::string& path, ReadableFile* file,
                    bool follow_links = true);

/// The open file's status (fstat): 0, or the error number.
int OpenStatusOf(const ReadableFile& file, FileStatus* status);

/// Reads up to `into.size()` bytes at `offset` (one pread; EINTR is tried again): the bytes read
/// (0 at the end), or -1 with `*error_number` set.
std::int64_t ReadAt(const ReadableFile& file, std::uint64_t offset, std::span<std::uint8_t> into,
                    int* error_number);

/// Maps `size` bytes of the file from `offset` (a multiple of the page size) read-only at
/// `address` (MAP_FIXED, in place of what is there), or for the tree hands out its bytes there,
/// read as far as the file reaches and zeros past its end. Null when it cannot be mapped.
const std::uint8_t* MapWindow(ReadableFile& file, void* address, std::uint64_t offset,
                              std::uint64_t size);

/// A new file being written, created by CreateNewFile.
struct WritableFile {
  int descriptor = -1;                 // the host's
  std::shared_ptr<MemoryFile> memory;  // the tree's
};

/// Creates a new file named `prefix` and six characters (mkostemp) with the given mode and, where
/// it can be given, owner and group (`owner_too`). The name chosen goes into `*path`. 0, or the
/// error number.
int CreateNewFile(const FileSystem& files, const std::string& prefix, mode_t mode, bool owner_too,
                  uid_t owner, gid_t group, WritableFile* file, std::string* path);

/// Writes all of `bytes` at the file's end (the file is `at` bytes long): 0, or the error number.
int AppendToFile(WritableFile& file, std::uint64_t at, std::span<const std::uint8_t> bytes);

/// Cuts the file to `size` bytes, its next write there: 0, or the error number.
int CutFile(WritableFile& file, std::uint64_t size);

/// Hands bytes [from, to) to the disk without waiting (sync_file_range); nothing in memory.
void StartFlush(WritableFile& file, std::uint64_t from, std::uint64_t to);

/// Makes the file durable (fsync): 0, or the error number.
int FlushFile(WritableFile& file);

/// Closes the file (close): 0, or the error number.
int CloseFile(WritableFile& file);

// --- The tree, for the tests and the fuzzer ---------------------------------------------------

/// Puts a regular file at `path` (its folders made as needed), in place of what was there but a
/// folder (which stays).
void PutMemoryFile(MemoryTree& tree, const std::string& path, std::span<const std::uint8_t> bytes,
                   mode_t mode = 0644);
void PutMemoryFile(MemoryTree& tree, const std::string& path, std::string_view bytes,
                   mode_t mode = 0644);

/// Puts a folder (and those above it), a symbolic link or a FIFO at `path`.
void PutMemoryFolder(MemoryTree& tree, const std::string& path);
void PutMemoryLink(MemoryTree& tree, const std::string& path, const std::string& text);
void PutMemoryFifo(MemoryTree& tree, const std::string& path);

/// The bytes of the regular file at `path` (links followed); none when there is none.
std::optional<std::string> MemoryFileText(const MemoryTree& tree, const std::string& path);

/// Cuts the regular file at `path` to `size` bytes, as another program's truncate would.
void CutMemoryFile(MemoryTree& tree, const std::string& path, std::uint64_t size);

}  // namespace zarvine
