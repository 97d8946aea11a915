#include "platform/os_error.h"

#include <string.h>

#include <fmt/format.h>

namespace kestrun::platform {

std::string system_message(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not be in buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return message;
}

std::string OsError::text() const {
  if (code == 0) return message;
  return fmt::format("{} (os error {})", system_message(code), code);
}

}  // namespace kestrun::platform
