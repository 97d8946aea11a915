// OsError: a failure reported by the operating system (an errno value), or a
// failure of the platform layer that has no system code ("program not found").
#pragma once

#include <string>

#include "platform/result.h"

namespace kestrun::platform {

struct OsError {
  using is_error_type = void;  // a Result takes it bare as its error

  int code = 0;         // errno value; 0 when the error has no system code
  std::string message;  // used only when code is 0

  static OsError from_errno(int code) { return OsError{code, {}}; }
  static OsError custom(std::string message) { return OsError{0, std::move(message)}; }

  // "No such file or directory (os error 2)", or the message itself.
  std::string text() const;
};

template <typename T>
using OsResult = Result<T, OsError>;

// The system's message for an errno value, without the code.
std::string system_message(int code);

}  // namespace kestrun::platform
