// FileReader: a file open for reading from its start, by its path or (see
// dir_handle.h) relative to an open folder. Only regular files are read: a
// fifo or a device is refused without waiting, since reading one may never
// end.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace kestrun::platform {

class FileReader {
 public:
  // Opens path, following links. A folder opens, and its read fails with
  // the system's own error; anything else that is not a regular file is
  // refused with "not a regular file".
  static OsResult<FileReader> open(const std::string& path);

  // Up to n bytes; 0 at the end of the file. EINTR is retried.
  OsResult<std::size_t> read(char* buffer, std::size_t n);

 private:
  friend class DirHandle;  // opens files relative to a folder
  explicit FileReader(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

}  // namespace kestrun::platform
