#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/entry_posix.h"

namespace kestrun::platform {
namespace {

OsError last_error() { return OsError::from_errno(errno); }

// A path holding a NUL byte would end early at the system call and name
// another file; such a path is refused instead.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }
OsError nul_error() { return OsError::custom("path contains a NUL byte"); }

using posix::entry_type;
using posix::is_dot_or_dotdot;
using posix::to_filetime;

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// An open directory stream; owns the descriptor it was made from.
class DirStream {
 public:
  explicit DirStream(DIR* dir) : dir_(dir) {}
  ~DirStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

OsResult<std::unique_ptr<DirStream>> open_dir(const std::string& path) {
  if (has_nul(path)) return nul_error();
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return last_error();
  fd.release();
  return std::make_unique<DirStream>(dir);
}

// Calls on_entry(dirent) for each entry but "." and ".."; on_entry returns
// 0 to go on or an errno value that ends the listing.
template <typename OnEntry>
OsResult<void> for_each_entry(DIR* dir, OnEntry&& on_entry) {
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return last_error();
      return {};
    }
    if (is_dot_or_dotdot(entry->d_name)) continue;
    if (const int code = on_entry(entry); code != 0) return OsError::from_errno(code);
  }
}

OsResult<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return OsError::custom("failed to write whole buffer");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// True when path names a directory; errno is left as it was.
bool is_directory(const std::string& path) {
  const int saved = errno;
  struct stat st;
  const bool dir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  errno = saved;
  return dir;
}

}  // namespace

OsResult<std::vector<DirEntryInfo>> list_directory(const std::string& path) {
  auto stream = open_dir(path);
  if (!stream) return std::move(stream).error();
  DIR* dir = stream.value()->get();
  const int dir_fd = ::dirfd(dir);
  std::vector<DirEntryInfo> entries;
  entries.reserve(64);
  struct stat st;
  auto listed = for_each_entry(dir, [&](const struct dirent* entry) {
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry deleted since it was read is simply not there.
      return errno == ENOENT ? 0 : errno;
    }
    DirEntryInfo& info = entries.emplace_back();
    info.name = entry->d_name;
    info.type = entry_type(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.mtime = to_filetime(st.st_mtim);
    return 0;
  });
  if (!listed) return std::move(listed).error();
  return entries;
}

OsResult<std::vector<std::string>> list_names(const std::string& path) {
  auto stream = open_dir(path);
  if (!stream) return std::move(stream).error();
  std::vector<std::string> names;
  auto listed = for_each_entry(stream.value()->get(), [&](const struct dirent* entry) {
    names.emplace_back(entry->d_name);
    return 0;
  });
  if (!listed) return std::move(listed).error();
  return names;
}

OsResult<FileStatus> file_status(const std::string& path, bool follow_links) {
  if (has_nul(path)) return nul_error();
  struct stat st;
  const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return last_error();
  return FileStatus{entry_type(st.st_mode), static_cast<std::uint64_t>(st.st_size), to_filetime(st.st_mtim)};
}

OsResult<std::string> read_link(const std::string& path) {
  if (has_nul(path)) return nul_error();
  return posix::read_link_at(AT_FDCWD, path.c_str());
}

OsResult<std::string> canonical_path(const std::string& path) {
  if (has_nul(path)) return nul_error();
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return last_error();
  std::string result(resolved);
  ::free(resolved);
  return result;
}

OsResult<void> create_directories(const std::string& path) {
  if (has_nul(path)) return nul_error();
  if (path.empty()) return OsError::from_errno(ENOENT);
  // mkdir's errno is kept before is_directory's stat can overwrite it.
  const auto make = [&path]() -> int { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; };
  int error = make();
  if (error == 0 || is_directory(path)) return {};
  if (error != ENOENT) return OsError::from_errno(error);
  // A level above is missing: make the parent first, then this level.
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  parent = parent_of(parent);
  if (parent != path) {
    if (auto made = create_directories(parent); !made) return made;
  }
  error = make();
  if (error == 0 || is_directory(path)) return {};
  return OsError::from_errno(error);
}

OsResult<bool> create_directory_exclusive(const std::string& path) {
  if (has_nul(path)) return nul_error();
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return false;
  return last_error();
}

OsResult<std::string> read_file(const std::string& path) {
  auto file = ReadableFile::open(path);
  if (!file) return std::move(file).error();
  std::string content;
  char buffer[65536];
  for (;;) {
    auto n = file.value()->read(buffer, sizeof buffer);
    if (!n) return std::move(n).error();
    if (n.value() == 0) return content;
    content.append(buffer, n.value());
  }
}

OsResult<void> write_file(const std::string& path, std::string_view data) {
  if (has_nul(path)) return nul_error();
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return last_error();
  if (auto written = write_all(fd.get(), data); !written) return written;
  if (::close(fd.release()) != 0) return last_error();
  return {};
}

OsResult<void> replace_file_atomically(const std::string& path, std::string_view data) {
  if (has_nul(path)) return nul_error();
  std::string temp = path + ".tmp-XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  auto fail_and_remove = [&](OsError error) -> OsResult<void> {
    ::unlink(temp.c_str());
    return error;
  };
  if (::fchmod(fd.get(), 0644) != 0) return fail_and_remove(last_error());
  if (auto written = write_all(fd.get(), data); !written) return fail_and_remove(std::move(written).error());
  if (::fsync(fd.get()) != 0) return fail_and_remove(last_error());
  if (::close(fd.release()) != 0) return fail_and_remove(last_error());
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail_and_remove(last_error());
  // Make the rename itself durable; the new content is already in place.
  Fd dir(::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
  return {};
}

OsResult<std::unique_ptr<ReadableFile>> ReadableFile::open(const std::string& path) {
  if (has_nul(path)) return nul_error();
  // O_NONBLOCK keeps the open of a fifo from waiting for a writer; fifos and
  // devices are then refused, since reading one may never end. A directory
  // opens and its read fails with the system's own error.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return last_error();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return OsError::custom("not a regular file");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
  return std::unique_ptr<ReadableFile>(new ReadableFile(fd.release()));
}

ReadableFile::~ReadableFile() { ::close(fd_); }

OsResult<std::size_t> ReadableFile::read(char* buffer, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return last_error();
  }
}

OsResult<std::unique_ptr<AppendableFile>> AppendableFile::open(const std::string& path) {
  if (has_nul(path)) return nul_error();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return last_error();
  return std::unique_ptr<AppendableFile>(new AppendableFile(fd));
}

AppendableFile::~AppendableFile() { ::close(fd_); }

OsResult<void> AppendableFile::append(std::string_view data) { return write_all(fd_, data); }

std::string path_join(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + 1 + b.size());
  joined.append(a);
  if (!a.empty() && a.back() != '/') joined.push_back('/');
  joined.append(b);
  return joined;
}

}  // namespace kestrun::platform
