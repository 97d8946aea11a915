// Test helpers: a temporary folder removed at the end of the test, and
// small functions to lay out real file trees in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrun::test_support {

class TempDir {
 public:
  TempDir();   // mkdtemp under $TMPDIR or /tmp
  ~TempDir();  // removes the whole tree (making folders writable first)
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const;

 private:
  std::string path_;
};

// Creates parent folders as needed. Aborts the test on failure.
void write_file(const std::string& path, std::string_view content);
void make_dir(const std::string& path);
void make_symlink(const std::string& target, const std::string& link_path);
std::string read_file(const std::string& path);
// Sets the modification time in 100-ns units since 1601 (utimensat, exact).
void set_mtime(const std::string& path, std::uint64_t filetime);

}  // namespace kestrun::test_support
