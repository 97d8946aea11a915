/*
 * Records each fsync of a directory by replacing the C library's fsync. The override checks the
 * descriptor with fstat, and for a directory stores its resolved path and sorted entry names in a
 * mutex-guarded static list. It then forwards to the next fsync found through dlsym.
 * take_folder_syncs swaps that list for an empty one.
 */
#include "platform/testing/folder_syncs.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace kestrun::test_support {
namespace {

std::mutex& syncs_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<FolderSync>& syncs() {
  static std::vector<FolderSync> recorded;
  return recorded;
}

void record_folder(int fd) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path self = "/proc/self/fd/" + std::to_string(fd);
  FolderSync sync{fs::read_symlink(self, error).string(), {}};
  // A read error ends the listing early and keeps the names gathered so far.
  for (fs::directory_iterator it(self, error), end; !error && it != end; it.increment(error)) {
    sync.names.push_back(it->path().filename().string());
  }
  std::sort(sync.names.begin(), sync.names.end());
  const std::lock_guard lock(syncs_mutex());
  syncs().push_back(std::move(sync));
}

}  // namespace

std::vector<FolderSync> take_folder_syncs() {
  const std::lock_guard lock(syncs_mutex());
  return std::exchange(syncs(), {});
}

}  // namespace kestrun::test_support

// Takes the place of the C library's fsync in a program linked with this
// file: a folder is recorded before the real fsync runs.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) kestrun::test_support::record_folder(fd);
  return real(fd);
}
