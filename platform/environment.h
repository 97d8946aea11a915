// Process environment: variables, the running executable, the user's folders.
#pragma once

#include <optional>
#include <string>

#include "platform/os_error.h"

namespace kestrun::platform {

std::optional<std::string> env_var(const char* name);

// Path of the running executable (/proc/self/exe).
OsResult<std::string> current_executable();

// The per-user data home: $XDG_DATA_HOME when set and absolute, else
// $HOME/.local/share; nothing when neither is usable.
std::optional<std::string> user_data_home();

}  // namespace kestrun::platform
