// Process environment: variables, the running executable, the user's folders.
#pragma once

#include <optional>
#include <string>

#include "platform/os_error.h"

namespace kestrun::platform {

std::optional<std::string> env_var(const char* name);

// Path of the running executable (/proc/self/exe), raw bytes.
OsResult<std::string> current_executable();

// The executable's path from the text of its /proc link. When the file was
// replaced or removed while running, the link reads "<path> (deleted)": the
// path without that suffix is given when a regular file is there (an upgrade
// put a new one in place), else an error saying so. A file really named so
// is known by being `running` itself (a path that reaches the running file).
OsResult<std::string> executable_from_link(std::string link_text, const std::string& running);

// The real user id of this process.
unsigned current_user_id();

// The per-user data home: $XDG_DATA_HOME when set and absolute, else
// $HOME/.local/share; nothing when neither is usable.
std::optional<std::string> user_data_home();

}  // namespace kestrun::platform
