// How a path is shown in records, messages and reports.
#pragma once

#include <string>
#include <string_view>

namespace kestrun {

// The path's text (invalid UTF-8 as U+FFFD) with a leading "\\?\" removed.
std::string display_path(std::string_view path);

}  // namespace kestrun
