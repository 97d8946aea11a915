#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_reader.h"
#include "platform/fs.h"
#include "platform/posix/entry_posix.h"

namespace kestrun::platform {
namespace {

using posix::entry_type;
using posix::has_nul;
using posix::is_dot_or_dotdot;
using posix::last_error;
using posix::nul_error;
using posix::to_filetime;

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
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return last_error();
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

// The path a chain of symlinks ends at (the path itself when it is no link,
// or does not exist); a relative target counts from the link's folder.
OsResult<std::string> final_link_target(std::string path) {
  if (has_nul(path)) return nul_error();
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    auto target = read_link(path);
    if (!target) return std::move(target).error();
    path = target->starts_with('/') ? std::move(*target) : path_join(parent_of(path), *target);
  }
  return OsError::from_errno(ELOOP);
}

}  // namespace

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
  auto file = FileReader::open(path);
  if (!file) return std::move(file).error();
  std::string content;
  char buffer[65536];
  for (;;) {
    auto n = file->read(buffer, sizeof buffer);
    if (!n) return std::move(n).error();
    if (n.value() == 0) return content;
    content.append(buffer, n.value());
  }
}

OsResult<std::string> write_temporary_beside(const std::string& path, std::string_view data) {
  if (has_nul(path)) return nul_error();
  struct stat existing;
  const bool keep_mode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // O_EXCL with mode 0666 lets the kernel apply the umask to a new file.
  static std::atomic<unsigned> sequence{0};
  std::string temp;
  int raw_fd = -1;
  for (int attempt = 0; raw_fd < 0; ++attempt) {
    temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(sequence.fetch_add(1));
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw_fd < 0 && (errno != EEXIST || attempt == 100)) return last_error();
  }
  UniqueFd fd(raw_fd);
  auto fail_and_remove = [&](OsError error) -> OsResult<std::string> {
    ::unlink(temp.c_str());
    return error;
  };
  if (keep_mode && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) return fail_and_remove(last_error());
  if (auto written = write_all(fd.get(), data); !written) return fail_and_remove(std::move(written).error());
  if (::fsync(fd.get()) != 0) return fail_and_remove(last_error());
  if (auto closed = fd.close(); !closed) return fail_and_remove(std::move(closed).error());
  return temp;
}

OsResult<void> rename_file(const std::string& from, const std::string& to) {
  if (has_nul(from) || has_nul(to)) return nul_error();
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

OsResult<void> remove_file(const std::string& path) {
  if (has_nul(path)) return nul_error();
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

OsResult<void> remove_empty_directory(const std::string& path) {
  if (has_nul(path)) return nul_error();
  if (::rmdir(path.c_str()) != 0) return last_error();
  return {};
}

OsResult<void> replace_file_atomically(const std::string& path, std::string_view data) {
  auto target = final_link_target(path);
  if (!target) return std::move(target).error();
  auto temp = write_temporary_beside(*target, data);
  if (!temp) return std::move(temp).error();
  if (auto renamed = rename_file(*temp, *target); !renamed) {
    ::unlink(temp->c_str());
    return renamed;
  }
  // Make the rename itself durable; the new content is already in place.
  UniqueFd dir(::open(parent_of(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)::fsync(dir.get());
  return {};
}

OsResult<std::unique_ptr<AppendableFile>> AppendableFile::open(const std::string& path) {
  if (has_nul(path)) return nul_error();
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return last_error();
  return std::unique_ptr<AppendableFile>(new AppendableFile(std::move(fd)));
}

OsResult<std::unique_ptr<AppendableFile>> AppendableFile::create_private(std::string& path_template) {
  if (has_nul(path_template)) return nul_error();
  UniqueFd fd(::mkostemp(path_template.data(), O_APPEND | O_CLOEXEC));
  if (!fd.valid()) return last_error();
  return std::unique_ptr<AppendableFile>(new AppendableFile(std::move(fd)));
}

AppendableFile::~AppendableFile() = default;

OsResult<void> AppendableFile::close() { return fd_.close(); }

OsResult<void> AppendableFile::append(std::string_view data) {
  // With O_APPEND every write lands at the end, so the end before is where a
  // failed append has to be cut back to: no half record stays behind.
  const off_t before = ::lseek(fd_.get(), 0, SEEK_END);
  auto written = write_all(fd_.get(), data);
  if (!written && before >= 0) (void)::ftruncate(fd_.get(), before);
  return written;
}

std::string path_join(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + 1 + b.size());
  joined.append(a);
  if (!a.empty() && a.back() != '/') joined.push_back('/');
  joined.append(b);
  return joined;
}

}  // namespace kestrun::platform
