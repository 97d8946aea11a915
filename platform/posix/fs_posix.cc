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

using posix::has_nul;
using posix::is_dot_or_dotdot;
using posix::kind_of;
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

// Calls make(name) with fresh temporary names beside path until one is not
// taken; make returns 0 or -1 with errno set, as the system calls do.
template <typename Make>
OsResult<std::string> with_temporary_name(const std::string& path, Make&& make) {
  static std::atomic<unsigned> sequence{0};
  for (int attempt = 0;; ++attempt) {
    std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(sequence.fetch_add(1));
    if (make(temporary) == 0) return temporary;
    if (errno != EEXIST || attempt == 100) return last_error();
  }
}

// Makes the names in path's folder durable (fsync of the folder).
OsResult<void> sync_folder_of(const std::string& path) {
  UniqueFd dir(::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || ::fsync(dir.get()) != 0) return last_error();
  return {};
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
  return FileStatus{kind_of(st.st_mode), static_cast<std::uint64_t>(st.st_size), to_filetime(st.st_mtim)};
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

OsResult<StagedFile> StagedFile::write(const std::string& path, std::string_view data) {
  return stage(path, data, /*unnamed=*/true);
}

OsResult<StagedFile> StagedFile::write_named(const std::string& path, std::string_view data) {
  return stage(path, data, /*unnamed=*/false);
}

OsResult<StagedFile> StagedFile::stage(const std::string& path, std::string_view data, bool unnamed) {
  if (has_nul(path)) return nul_error();
  struct stat existing;
  const bool keep_mode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // Mode 0666 lets the kernel apply the umask to a new file.
  UniqueFd fd;
  // The unnamed file is linked through /proc later (a link straight from
  // the descriptor takes a privilege), so it is used only where /proc is.
  if (unnamed && ::access("/proc/self/fd", X_OK) == 0) {
    fd = UniqueFd(::open(parent_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  }
  std::string temporary;
  if (!fd.valid()) {
    // No unnamed file here (or none asked for); a folder that is not there
    // or not writable fails again below with its own error.
    auto named = with_temporary_name(path, [&fd](const std::string& name) {
      fd = UniqueFd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      return fd.valid() ? 0 : -1;
    });
    if (!named) return std::move(named).error();
    temporary = std::move(named).value();
  }
  StagedFile staged(path, std::move(fd), std::move(temporary));  // removes the temporary on failure
  const int raw = staged.fd_.get();
  if (keep_mode && ::fchmod(raw, existing.st_mode & 07777) != 0) return last_error();
  if (auto written = write_all(raw, data); !written) return std::move(written).error();
  if (::fsync(raw) != 0) return last_error();
  // A named file is complete now; an unnamed one stays open until it is linked.
  if (!staged.temporary_.empty()) {
    if (auto closed = staged.fd_.close(); !closed) return std::move(closed).error();
  }
  return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), temporary_(std::exchange(other.temporary_, {})) {}

StagedFile::~StagedFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

OsResult<void> StagedFile::publish() {
  if (fd_.valid()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    const auto link_as = [&self](const std::string& name) {
      return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    };
    if (link_as(path_) == 0) {
      fd_.reset();
      return sync_folder_of(path_);
    }
    // A link never replaces a file: one already there is renamed over.
    if (errno != EEXIST) return last_error();
    auto linked = with_temporary_name(path_, link_as);
    if (!linked) return std::move(linked).error();
    temporary_ = std::move(linked).value();
    fd_.reset();
  }
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return last_error();
  temporary_.clear();
  return sync_folder_of(path_);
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
  auto staged = StagedFile::write(*target, data);
  if (!staged) return std::move(staged).error();
  return staged->publish();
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
