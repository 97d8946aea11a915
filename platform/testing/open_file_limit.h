// Test helper: lowers the process's soft limit on open descriptors for the
// lifetime of the object, and puts the old one back however the scope is
// left.
#pragma once

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace kestrun::test_support {

class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t descriptors) {
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = descriptors;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  struct rlimit saved_ {};
};

}  // namespace kestrun::test_support
