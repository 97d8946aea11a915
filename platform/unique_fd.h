// UniqueFd: the one owner of an open file descriptor in the platform layer.
// Move-only; the descriptor is closed when the owner is destroyed, reset or
// assigned over, unless it was released or closed with close().
#pragma once

#include <utility>

#include "platform/os_error.h"

namespace kestrun::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor, unchecked.
  void reset();
  // Closes the descriptor now and reports a failure of close(2) (data the
  // system could not keep). Closing nothing is no error.
  OsResult<void> close();

 private:
  int fd_ = -1;
};

}  // namespace kestrun::platform
