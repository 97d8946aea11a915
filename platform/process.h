// Running a child process and collecting what it says.
#pragma once

#include <string>
#include <vector>

#include "platform/os_error.h"

namespace kestrun::platform {

struct ChildResult {
  int exit_code = 0;  // 128 + signal number when the child was killed
  std::string standard_output;
  std::string standard_error;
};

// Starts program (looked up on PATH unless it holds a "/") with args,
// stdin from /dev/null, stdout and stderr read together until both close,
// then waits for it. A program that cannot be found gives
// OsError::custom("program not found"). A program or argument holding a NUL
// byte is refused ("path contains a NUL byte", "argument contains a NUL
// byte") before anything starts.
OsResult<ChildResult> run_child(const std::string& program, const std::vector<std::string>& args);

}  // namespace kestrun::platform
