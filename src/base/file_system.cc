/*
 * Carries out file operations either with POSIX calls or on a MemoryTree, chosen by whether the
 * tree pointer is null. In the tree a path first goes through Resolve, which gives an error number
 * or an absolute path with its node, a null node meaning a free name; the operation then works on
 * `tree.nodes` under that path. An open file no longer needs its name: it holds a descriptor or a
 * shared MemoryFile, so it outlives a removal or a rename. Windows share a file's byte vector, and
 * OwnBytes copies that vector before a change while it is shared.
 */
#include "base/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace zarvine {
namespace {

constexpr int kMostLinks = 40;  // as the kernel allows

// --- The host ----------------------------------------------------------------------------------

FileType HostType(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymbolicLink;
  if (S_ISFIFO(mode)) return FileType::kFifo;
  // Sockets and the character and block devices end up here.
  return FileType::kOther;
}

// Sets each field of `status`, so the caller need not clear it first.
void FromHost(const struct stat& host, FileStatus* status) {
  status->type = HostType(host.st_mode);
  // Drops the file type bits and keeps the permission, set-ID and sticky bits: 0100644 becomes
  // 0644.
  status->mode = host.st_mode & 07777;
  status->owner = host.st_uid;
  status->group = host.st_gid;
  // `st_size` is signed; a negative one cast straight to unsigned would turn into a huge size.
  status->size = host.st_size < 0 ? 0 : static_cast<std::uint64_t>(host.st_size);
  status->device = static_cast<std::uint64_t>(host.st_dev);
  status->inode = static_cast<std::uint64_t>(host.st_ino);
}

// --- The tree ----------------------------------------------------------------------------------

// Where a path leads in the tree: its absolute path, and the node there (null for a name that is
// not there, in a folder that is).
struct Resolution {
  int error = 0;
  std::string path;
  const MemoryNode* node = nullptr;
};

// The root already ends in "/", so it gets no second one: "/" and "bbs" give "/bbs", "/bbs" and
// "a" give "/bbs/a". The map finds a node by its exact key, so each path must have this one
// spelling.
std::string ChildPath(const std::string& folder, std::string_view name) {
  return (folder == "/" ? folder : folder + "/") + std::string(name);
}

// Works on the text alone: "/bbs/a" gives "/bbs", while "/bbs" and "/" both give "/", so ".." at
// the root stays at the root.
std::string ParentPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The pointer leads into the map itself. It stays good while other nodes are added, but not once
// this node is erased.
const MemoryNode* NodeAt(const MemoryTree& tree, const std::string& path) {
  const auto found = tree.nodes.find(path);
  return found == tree.nodes.end() ? nullptr : &found->second;
}

// Resolves `path` from the folder `base` (absolute), as the kernel does; the last name's link is
// followed only with `follow_last` (or a closing "/").
Resolution Resolve(const MemoryTree& tree, const std::string& base, const std::string& path,
                   bool follow_last, int& links) {
  // An empty path is an error, as it is for the kernel. Callers that take "" as the current folder
  // turn it into "." first.
  if (path.empty()) return Resolution{ENOENT, {}, nullptr};
  std::string at = path[0] == '/' ? std::string("/") : base;
  std::vector<std::string_view> parts;
  // Splits at each "/" and drops empty parts, so "a//b/" gives "a" and "b". `parts` holds views
  // into `path`, which must not change while they are in use.
  for (std::size_t begin = 0; begin <= path.size();) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) parts.push_back(std::string_view(path).substr(begin, end - begin));
    begin = end + 1;
  }
  // With a closing "/" no part counts as the last. The final name must then exist and be a folder,
  // and a link there is followed whatever `follow_last` says.
  const bool closing_slash = path.back() == '/';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size() && !closing_slash;
    const std::string_view part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      // `at` has no links left in it, as those on the way were replaced by their targets. Cutting
      // off its last name therefore gives the real parent, even just after a link was followed.
      at = ParentPath(at);
      continue;
    }
    const std::string child = ChildPath(at, part);
    const MemoryNode* node = NodeAt(tree, child);
    if (node == nullptr) {
      // A missing last name is no error here: its folder exists, and callers that create or rename
      // need the path where it would go. A missing name earlier in the path is ENOENT.
      if (last) return Resolution{0, child, nullptr};
      return Resolution{ENOENT, child, nullptr};
    }
    if (node->type == FileType::kSymbolicLink && (!last || follow_last)) {
      // `links` is shared with the nested calls, so it counts over the whole resolution. The 41st
      // link gives ELOOP, which also ends the recursion for links that lead to each other.
      if (++links > kMostLinks) return Resolution{ELOOP, child, nullptr};
      // Relative link text starts at the folder that holds the link, so `at` is passed as it stood
      // before the link's name. A link "/a/l" with the text "b" leads to "/a/b".
      Resolution target = Resolve(tree, at, node->link, true, links);
      // For a last link the target's result is the answer, even with a null node: the path then
      // says where a dangling link points.
      if (target.error != 0 || last) return target;
      if (target.node == nullptr) return Resolution{ENOENT, target.path, nullptr};
      if (target.node->type != FileType::kDirectory)
        return Resolution{ENOTDIR, target.path, nullptr};
      at = target.path;
      continue;
    }
    if (last) return Resolution{0, child, node};
    if (node->type != FileType::kDirectory) return Resolution{ENOTDIR, child, nullptr};
    at = child;
  }
  // Reached when no part counted as the last or the path ended in "." or "..", as with "/", "a/"
  // or "a/..". The folder arrived at is the result.
  return Resolution{0, at, NodeAt(tree, at)};
}

// Starts at the tree's current folder with a fresh link count. The returned node points into the
// tree, so use it before erasing that name.
Resolution Resolve(const MemoryTree& tree, const std::string& path, bool follow_last) {
  int links = 0;
  return Resolve(tree, tree.current, path, follow_last, links);
}

// `status` is left untouched on an error.
int MemoryStatus(const MemoryTree& tree, const std::string& path, bool follow, FileStatus* status) {
  const Resolution found = Resolve(tree, path, follow);
  if (found.error != 0) return found.error;
  if (found.node == nullptr) return ENOENT;
  const MemoryNode& node = *found.node;
  *status = FileStatus{};
  status->type = node.type;
  // The whole tree counts as one device, so inode numbers alone tell its files apart.
  status->device = 1;
  if (node.type == FileType::kRegular) {
    // These come from the shared MemoryFile and not from the node, so two hard links report the
    // same inode, mode and size.
    status->mode = node.file->mode;
    status->owner = node.file->owner;
    status->group = node.file->group;
    status->size = node.file->bytes->size();
    status->inode = node.file->inode;
  } else {
    status->mode = node.mode;
    // A link's size is the length of its text, as lstat gives it.
    status->size = node.type == FileType::kSymbolicLink ? node.link.size() : 0;
    status->inode = node.inode;
  }
  return 0;
}

// The file's bytes, for it alone to change: a window mapped of it keeps the bytes it had.
std::vector<std::uint8_t>& OwnBytes(MemoryFile& file) {
  // A count above one means that something besides the file, such as a window, holds this vector.
  // The file moves to a copy and the holder keeps the old bytes. Hard links share the MemoryFile
  // itself, not just the vector, so they still see the change.
  if (file.bytes.use_count() > 1) {
    file.bytes = std::make_shared<std::vector<std::uint8_t>>(*file.bytes);
  }
  return *file.bytes;
}

void PutNode(MemoryTree& tree, const std::string& path, MemoryNode node) {
  int links = 0;
  // The last link is not followed: a link at `path` is itself replaced, and its target stays as it
  // was.
  Resolution at = Resolve(tree, tree.current, path, false, links);
  if (at.error != 0) {
    // A missing folder: made, then the name put in it.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) PutMemoryFolder(tree, path.substr(0, slash));
    links = 0;
    at = Resolve(tree, tree.current, path, false, links);
  }
  // Gives up without a word if the path still does not resolve, or if a folder is there.
  if (at.error != 0 || (at.node != nullptr && at.node->type == FileType::kDirectory)) return;
  const std::string where = at.path;
  // A regular file has its inode in its MemoryFile already; other nodes get theirs here, once it
  // is certain that they go in.
  if (node.type != FileType::kRegular) node.inode = tree.next_inode++;
  tree.nodes[where] = std::move(node);
}

}  // namespace

int StatusOf(const FileSystem& files, const std::string& path, FileStatus* status) {
  if (files.memory != nullptr) return MemoryStatus(*files.memory, path, true, status);
  struct stat host {};
  if (::stat(path.c_str(), &host) != 0) return errno;
  FromHost(host, status);
  return 0;
}

int LinkStatusOf(const FileSystem& files, const std::string& path, FileStatus* status) {
  if (files.memory != nullptr) return MemoryStatus(*files.memory, path, false, status);
  struct stat host {};
  if (::lstat(path.c_str(), &host) != 0) return errno;
  FromHost(host, status);
  return 0;
}

int ReadLinkText(const FileSystem& files, const std::string& path, std::string* text) {
  if (files.memory != nullptr) {
    const Resolution found = Resolve(*files.memory, path, false);
    if (found.error != 0) return found.error;
    if (found.node == nullptr) return ENOENT;
    // As with readlink, a name that exists but is no link gives EINVAL.
    if (found.node->type != FileType::kSymbolicLink) return EINVAL;
    *text = found.node->link;
    return 0;
  }
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return errno;
  // One byte more than the expected length, so that a cut-off text can be told from a whole one. A
  // size of 0, which some links under /proc report, gives room for 255 bytes and the spare one.
  std::vector<char> buffer(static_cast<std::size_t>(entry.st_size > 0 ? entry.st_size : 255) + 1);
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (length < 0) return errno;
  // readlink cuts a long text without an error. If lstat said 5, the buffer has 6 bytes: a length
  // of 5 is whole, but 6 means that the link grew in between and may have been cut.
  if (static_cast<std::size_t>(length) >= buffer.size()) return ENAMETOOLONG;
  // readlink adds no closing null, so the length has to be given.
  text->assign(buffer.data(), static_cast<std::size_t>(length));
  return 0;
}

std::optional<std::string> ResolvedPath(const FileSystem& files, const std::string& path) {
  const std::string named = path.empty() ? std::string(".") : path;
  if (files.memory != nullptr) {
    const Resolution found = Resolve(*files.memory, named, true);
    // A dangling link resolves without an error but with a null node. It counts as missing here,
    // as realpath needs the whole path to exist.
    if (found.error != 0 || found.node == nullptr) return std::nullopt;
    return found.path;
  }
  // Given a null buffer, realpath allocates the result with malloc, so it must be given back with
  // free.
  char* resolved = ::realpath(named.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

int ListFolder(const FileSystem& files, const std::string& folder,
               std::vector<std::string>* names) {
  // Cleared before anything can fail, so an error never leaves names from an earlier call.
  names->clear();
  const std::string named = folder.empty() ? std::string(".") : folder;
  if (files.memory != nullptr) {
    const MemoryTree& tree = *files.memory;
    const Resolution found = Resolve(tree, named, true);
    if (found.error != 0) return found.error;
    if (found.node == nullptr) return ENOENT;
    if (found.node->type != FileType::kDirectory) return ENOTDIR;
    // The closing "/" keeps out neighbours that merely begin alike: for "/bbs" the prefix "/bbs/"
    // does not match "/bbs0".
    const std::string prefix = found.path == "/" ? found.path : found.path + "/";
    // The map is sorted, so whatever lies below the folder stands in one run after the prefix.
    // upper_bound also steps over the root's own key, which equals the prefix "/".
    for (auto at = tree.nodes.upper_bound(prefix);
         at != tree.nodes.end() && at->first.compare(0, prefix.size(), prefix) == 0; ++at) {
      const std::string name = at->first.substr(prefix.size());
      // The run includes deeper levels: below "/bbs/", "USERS.DAT" is a direct child, while "a/b"
      // belongs to the folder "a" and is left out.
      if (name.find('/') == std::string::npos) names->push_back(name);
    }
    return 0;
  }
  DIR* listing = ::opendir(named.c_str());
  if (listing == nullptr) return errno;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  ::closedir(listing);
  return 0;
}

int RemoveName(const FileSystem& files, const std::string& path) {
  if (files.memory != nullptr) {
    MemoryTree& tree = *files.memory;
    const Resolution found = Resolve(tree, path, false);
    if (found.error != 0) return found.error;
    if (found.node == nullptr) return ENOENT;
    if (found.node->type == FileType::kDirectory) return EISDIR;
    // Only the name goes. The MemoryFile lives on while another name or an open file shares it.
    tree.nodes.erase(found.path);
    return 0;
  }
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int RenameName(const FileSystem& files, const std::string& from, const std::string& to) {
  if (files.memory != nullptr) {
    MemoryTree& tree = *files.memory;
    const Resolution source = Resolve(tree, from, false);
    if (source.error != 0) return source.error;
    if (source.node == nullptr) return ENOENT;
    if (source.node->type == FileType::kDirectory) return EXDEV;  // no folder is ever renamed
    const Resolution target = Resolve(tree, to, false);
    if (target.error != 0) return target.error;
    if (target.node != nullptr) {
      if (target.node->type == FileType::kDirectory) return EISDIR;
      // Two names of one file: nothing is done.
      if (target.node->type == FileType::kRegular && source.node->type == FileType::kRegular &&
          target.node->file == source.node->file) {
        return 0;
      }
    }
    // Copied before the erase, which destroys the node that `source.node` points to. Erasing
    // before putting also matters: a symbolic link renamed to its own name would otherwise be
    // lost.
    MemoryNode moved = *source.node;
    tree.nodes.erase(source.path);
    tree.nodes[target.path] = std::move(moved);
    return 0;
  }
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int LinkName(const FileSystem& files, const std::string& existing, const std::string& name) {
  if (files.memory != nullptr) {
    MemoryTree& tree = *files.memory;
    // A symbolic link is not followed, so the new name becomes a second name for the link itself.
    const Resolution source = Resolve(tree, existing, false);
    if (source.error != 0) return source.error;
    if (source.node == nullptr) return ENOENT;
    if (source.node->type == FileType::kDirectory) return EPERM;
    const Resolution target = Resolve(tree, name, false);
    if (target.error != 0) return target.error;
    if (target.node != nullptr) return EEXIST;
    // The copied node shares the same MemoryFile, which is what makes it a hard link: bytes
    // written through one name show under the other.
    tree.nodes[target.path] = *source.node;
    return 0;
  }
  return ::link(existing.c_str(), name.c_str()) == 0 ? 0 : errno;
}

void SyncFolder(const FileSystem& files, const std::string& folder) {
  if (files.memory != nullptr) return;
  const int descriptor =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

mode_t CreationMask(const FileSystem& files) {
  if (files.memory != nullptr) return files.memory->umask;
  // umask() gives the old mask only while setting a new one, so zero is set and the old value put
  // back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : descriptor(other.descriptor),
      memory(std::move(other.memory)),
      window(std::move(other.window)) {
  // Without this both objects would close the same descriptor.
  other.descriptor = -1;
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  // Assigning a file to itself would otherwise close the descriptor it goes on using.
  if (this != &other) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = other.descriptor;
    other.descriptor = -1;
    memory = std::move(other.memory);
    window = std::move(other.window);
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (descriptor >= 0) ::close(descriptor);
}

// Pass a `file` that holds nothing yet: this sets its descriptor or its memory and does not close
// an earlier descriptor.
int OpenRegularFile(const FileSystem& files, const std::string& path, ReadableFile* file,
                    bool follow_links) {
  if (files.memory != nullptr) {
    const Resolution found = Resolve(*files.memory, path, follow_links);
    if (found.error != 0) return found.error;
    if (found.node == nullptr) return ENOENT;
    // Seen only when links are not followed, since Resolve has otherwise gone on to the target.
    // ELOOP is also what open gives with O_NOFOLLOW.
    if (found.node->type == FileType::kSymbolicLink) return ELOOP;
    if (found.node->type != FileType::kRegular) return EINVAL;
    file->memory = found.node->file;
    return 0;
  }
  // Non-blocking: a FIFO put in place of the regular file since it was looked at cannot hold the
  // open up; the caller checks the descriptor and reads block as usual once it is set back.
  const int descriptor = ::open(
      path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
  if (descriptor < 0) return errno;
  struct stat opened {};
  // Checks the opened descriptor and not the path, so the answer holds for the very file that will
  // be read, even if the name has since changed hands.
  const bool checked = ::fstat(descriptor, &opened) == 0;
  if (!checked || !S_ISREG(opened.st_mode)) {
    // errno is kept before close, which may overwrite it.
    const int reason = checked ? EINVAL : errno;
    ::close(descriptor);
    return reason;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  file->descriptor = descriptor;
  return 0;
}

int OpenStatusOf(const ReadableFile& file, FileStatus* status) {
  if (file.memory != nullptr) {
    *status = FileStatus{};
    status->type = FileType::kRegular;
    status->mode = file.memory->mode;
    status->owner = file.memory->owner;
    status->group = file.memory->group;
    status->size = file.memory->bytes->size();
    status->device = 1;
    status->inode = file.memory->inode;
    return 0;
  }
  struct stat host {};
  // Asks the descriptor, so the answer stays with this file even after its name is removed or
  // given to another.
  if (::fstat(file.descriptor, &host) != 0) return errno;
  FromHost(host, status);
  return 0;
}

std::int64_t ReadAt(const ReadableFile& file, std::uint64_t offset, std::span<std::uint8_t> into,
                    int* error_number) {
  if (file.memory != nullptr) {
    const std::vector<std::uint8_t>& bytes = *file.memory->bytes;
    // Also keeps the subtraction below from wrapping round for an offset past the end.
    if (offset >= bytes.size()) return 0;
    // A file of 10 bytes read at offset 8 into a span of 4 gives 2 bytes.
    const std::size_t count =
        std::min<std::uint64_t>(into.size(), bytes.size() - static_cast<std::size_t>(offset));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
    return static_cast<std::int64_t>(count);
  }
  while (true) {
    const ssize_t got =
        ::pread(file.descriptor, into.data(), into.size(), static_cast<off_t>(offset));
    // May be fewer bytes than asked for, without being the end; a caller that needs them all must
    // call again. `error_number` is written only on failure.
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    *error_number = errno;
    return -1;
  }
}

const std::uint8_t* MapWindow(ReadableFile& file, void* address, std::uint64_t offset,
                              std::uint64_t size) {
  if (file.memory != nullptr) {
    // Holding the vector here raises its use count, which is what makes OwnBytes copy before a
    // later change. `address` plays no part for the tree, so callers must use the pointer
    // returned.
    file.window = file.memory->bytes;
    if (offset + size <= file.window->size()) return file.window->data() + offset;
    // The file ends inside the window: its bytes, then zeros (a real window faults there).
    auto padded = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size), 0);
    // With 5000 bytes in the file, a window of 4096 at offset 4096 gets the last 904 bytes and
    // then 3192 zeros. A window wholly past the end is all zeros.
    if (offset < file.window->size()) {
      std::copy(file.window->begin() + static_cast<std::ptrdiff_t>(offset), file.window->end(),
                padded->begin());
    }
    // The window now owns this buffer in place of the file's vector. The pointer returned lasts
    // until the next MapWindow on this file or until the file object goes.
    file.window = std::move(padded);
    return file.window->data();
  }
  // The caller must own the address range, as MAP_FIXED replaces whatever is mapped there. The
  // mapping outlives the descriptor, and ReadableFile does not unmap it.
  void* mapped = ::mmap(address, size, PROT_READ, MAP_SHARED | MAP_FIXED, file.descriptor,
                        static_cast<off_t>(offset));
  if (mapped == MAP_FAILED) return nullptr;
  // Read cold, the pages come in 2 MiB folios (where the kernel has transparent huge pages
  // for files): fewer, larger reads, each mapped by one fault. No error matters here.
  ::madvise(mapped, size, MADV_HUGEPAGE);
  return static_cast<const std::uint8_t*>(mapped);
}

int CreateNewFile(const FileSystem& files, const std::string& prefix, mode_t mode, bool owner_too,
                  uid_t owner, gid_t group, WritableFile* file, std::string* path) {
  if (files.memory != nullptr) {
    MemoryTree& tree = *files.memory;
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Each try takes the next number, so a taken name is not tried again straight away; after 100
    // taken names it gives up with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = prefix;
      std::uint64_t number = tree.next_name++;
      // Writes the number in base 36, lowest digit first, "a" standing for 0: 0 gives "aaaaaa" and
      // 37 gives "bbaaaa".
      for (int i = 0; i < 6; ++i, number /= 36) name += kLetters[number % 36];
      // The last link is not followed, so a symbolic link of that name, even a dangling one,
      // counts as taken.
      const Resolution at = Resolve(tree, name, false);
      if (at.error != 0) return at.error;
      if (at.node != nullptr) continue;
      auto created = std::make_shared<MemoryFile>();
      created->mode = mode & 07777;
      created->owner = owner_too ? owner : tree.owner;
      created->group = owner_too ? group : tree.group;
      created->inode = tree.next_inode++;
      tree.nodes[at.path] = MemoryNode{FileType::kRegular, created, {}, 0, 0};
      // The tree's node and the open file share one MemoryFile, so what is appended shows under
      // the name at once.
      file->memory = std::move(created);
      *path = std::move(name);
      return 0;
    }
    return EEXIST;
  }
  std::string name = prefix + "XXXXXX";
  // mkostemp writes the chosen characters over the X's in `name` itself, so the string must be one
  // that can be changed.
  const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
  if (descriptor < 0) return errno;
  // The owner and group asked for, where the process may give them (root may; another user may
  // still give a group it belongs to). Before the mode: a change of owner clears the set-user-ID
  // and set-group-ID bits.
  if (owner_too && ::fchown(descriptor, owner, group) != 0) {
    (void)::fchown(descriptor, static_cast<uid_t>(-1), group);  // EPERM: kept as made
  }
  // mkostemp makes the file with mode 0600; fchmod then sets the mode asked for, which the umask
  // does not narrow. If that fails, the file is closed and removed, and nothing is left behind.
  if (::fchmod(descriptor, mode) != 0) {
    const int reason = errno;
    ::close(descriptor);
    ::unlink(name.c_str());
    return reason;
  }
  file->descriptor = descriptor;
  *path = std::move(name);
  return 0;
}

// After an error on the host part of `bytes` may already be in the file. CutFile back to `at`
// restores both the length and the write offset.
int AppendToFile(WritableFile& file, std::uint64_t at, std::span<const std::uint8_t> bytes) {
  if (file.memory != nullptr) {
    std::vector<std::uint8_t>& held = OwnBytes(*file.memory);
    // Brings the file to exactly `at` bytes first. Had it been cut shorter meanwhile, the gap
    // fills with zeros, as a write past the end does on the host.
    held.resize(static_cast<std::size_t>(at));
    held.insert(held.end(), bytes.begin(), bytes.end());
    return 0;
  }
  // Written at the descriptor's offset, which is always at `at` (a cut sets it back).
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take only part of the bytes; the span moves past those and the loop writes the
    // rest.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

int CutFile(WritableFile& file, std::uint64_t size) {
  if (file.memory != nullptr) {
    OwnBytes(*file.memory).resize(static_cast<std::size_t>(size));
    return 0;
  }
  // ftruncate leaves the descriptor's offset alone. Without the seek, the next write after a cut
  // from 100 to 60 bytes would start at 100 and leave zeros between.
  if (::ftruncate(file.descriptor, static_cast<off_t>(size)) != 0 ||
      ::lseek(file.descriptor, static_cast<off_t>(size), SEEK_SET) < 0) {
    return errno;
  }
  return 0;
}

// Only starts the writing and reports no error; FlushFile is what makes the bytes durable and
// tells of a failure.
void StartFlush(WritableFile& file, std::uint64_t from, std::uint64_t to) {
  if (file.memory != nullptr) return;
  (void)::sync_file_range(file.descriptor, static_cast<off_t>(from), static_cast<off_t>(to - from),
                          SYNC_FILE_RANGE_WRITE);
}

int FlushFile(WritableFile& file) {
  if (file.memory != nullptr) return 0;
  return ::fsync(file.descriptor) == 0 ? 0 : errno;
}

// WritableFile has no destructor that closes, so a host file stays open until this is called.
int CloseFile(WritableFile& file) {
  if (file.memory != nullptr) {
    // Lets go of this handle's share only; the tree's node still holds the file.
    file.memory.reset();
    return 0;
  }
  const int descriptor = file.descriptor;
  // Cleared before the close, so a second call returns 0 and cannot close a number that has since
  // been given to another file. This holds after a failed close too, as Linux has freed the
  // descriptor by then.
  file.descriptor = -1;
  if (descriptor < 0) return 0;
  return ::close(descriptor) == 0 ? 0 : errno;
}

void PutMemoryFile(MemoryTree& tree, const std::string& path, std::span<const std::uint8_t> bytes,
                   mode_t mode) {
  // A new MemoryFile with a new inode, even over an existing name. Files already open and other
  // hard links keep the old one.
  auto file = std::make_shared<MemoryFile>();
  file->bytes = std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  file->mode = mode;
  file->owner = tree.owner;
  file->group = tree.group;
  file->inode = tree.next_inode++;
  PutNode(tree, path, MemoryNode{FileType::kRegular, std::move(file), {}, 0, 0});
}

void PutMemoryFile(MemoryTree& tree, const std::string& path, std::string_view bytes, mode_t mode) {
  // Looks at the characters as bytes in place; the span overload makes the copy.
  PutMemoryFile(tree, path,
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()),
                mode);
}

void PutMemoryFolder(MemoryTree& tree, const std::string& path) {
  // An empty path is allowed: `path[0]` is then the null character, and the loop finds no part and
  // makes nothing.
  std::string at = path[0] == '/' ? std::string("/") : tree.current;
  for (std::size_t begin = 0; begin <= path.size();) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    const std::string_view part = std::string_view(path).substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      at = ParentPath(at);
      continue;
    }
    at = ChildPath(at, part);
    // A name already there keeps its node. Folders are made from the top down: "/a/b" makes "/a"
    // first, then "/a/b".
    if (tree.nodes.count(at) == 0) {
      tree.nodes[at] = MemoryNode{FileType::kDirectory, {}, {}, 0755, tree.next_inode++};
    }
  }
}

void PutMemoryLink(MemoryTree& tree, const std::string& path, const std::string& text) {
  // The inode of 0 is filled in by PutNode.
  PutNode(tree, path, MemoryNode{FileType::kSymbolicLink, {}, text, 0777, 0});
}

void PutMemoryFifo(MemoryTree& tree, const std::string& path) {
  PutNode(tree, path, MemoryNode{FileType::kFifo, {}, {}, 0644, 0});
}

std::optional<std::string> MemoryFileText(const MemoryTree& tree, const std::string& path) {
  const Resolution found = Resolve(tree, path, true);
  if (found.error != 0 || found.node == nullptr || found.node->type != FileType::kRegular) {
    return std::nullopt;
  }
  const std::vector<std::uint8_t>& bytes = *found.node->file->bytes;
  return std::string(bytes.begin(), bytes.end());
}

void CutMemoryFile(MemoryTree& tree, const std::string& path, std::uint64_t size) {
  const Resolution found = Resolve(tree, path, true);
  if (found.error != 0 || found.node == nullptr || found.node->type != FileType::kRegular) return;
  // The node is const but the MemoryFile it points to is not, so the bytes can be changed through
  // it. OwnBytes lets a window mapped earlier keep its full bytes.
  std::vector<std::uint8_t>& bytes = OwnBytes(*found.node->file);
  // Only ever shortens: a size at or past the end leaves the length as it is.
  if (size < bytes.size()) bytes.resize(static_cast<std::size_t>(size));
}

}  // namespace zarvine
