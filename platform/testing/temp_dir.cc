/*
 * Creates a unique temporary folder and removes it, with everything inside, on destruction.
 * Helpers lay out files, folders and symlinks and set exact modification times. Failures are
 * reported through gtest assertions, but a failed TempDir construction aborts the process because
 * no usable path exists.
 */
#include "platform/testing/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace kestrun::test_support {
namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the trailing XXXXXX in place,
  // so the pattern's own writable buffer is passed.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrun-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << errno;
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders made unreadable by a test must be opened up before removal.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks are skipped so chmod never changes a target outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
  if (ec) {
    // A folder that was unreadable hid its children from the scan above.
    std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    (void)std::system(cmd.c_str());
  }
}

std::string TempDir::operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

void make_dir(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  ASSERT_FALSE(ec) << "create_directories " << path << ": " << ec.message();
}

void write_file(const std::string& path, std::string_view content) {
  const auto parent = fs::path(path).parent_path();
  if (!parent.empty()) make_dir(parent.string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << "open " << path;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << "write " << path;
}

void make_symlink(const std::string& target, const std::string& link_path) {
  const auto parent = fs::path(link_path).parent_path();
  if (!parent.empty()) make_dir(parent.string());
  ASSERT_EQ(symlink(target.c_str(), link_path.c_str()), 0) << "symlink " << link_path << ": " << errno;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "open " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void set_mtime(const std::string& path, std::uint64_t filetime) {
  // Subtracting the epoch gives 100-ns units since 1970. For example, 15000001 units gives sec 1
  // and rem 5000001, so tv_nsec is 500000100.
  const std::int64_t unix100 = static_cast<std::int64_t>(filetime) - platform::kUnixEpochAsFiletime;
  std::int64_t sec = unix100 / 10000000;
  std::int64_t rem = unix100 % 10000000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 unit
  // becomes sec -1, rem 9999999 and tv_nsec 999999900.
  if (rem < 0) {
    rem += 10000000;
    sec -= 1;
  }
  struct timespec times[2];
  times[0].tv_sec = sec;
  times[0].tv_nsec = rem * 100;
  times[1] = times[0];
  // Access and modification times get the same value, and a symlink's own times are set rather
  // than its target's.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << "utimensat " << path;
}

}  // namespace kestrun::test_support
