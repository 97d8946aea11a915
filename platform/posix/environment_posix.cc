#include "platform/environment.h"

#include <cstdlib>

#include "platform/fs.h"

namespace kestrun::platform {
namespace {

// A variable that is set, non-empty and an absolute path.
std::optional<std::string> absolute_path_var(const char* name) {
  auto value = env_var(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

OsResult<std::string> current_executable() { return read_link("/proc/self/exe"); }

std::optional<std::string> user_data_home() {
  if (auto xdg = absolute_path_var("XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_path_var("HOME")) return *home + "/.local/share";
  return std::nullopt;
}

}  // namespace kestrun::platform
