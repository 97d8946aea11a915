// Relative paths below the two roots, "/"-joined, "" for the roots. The walk
// keeps each one twice: the raw bytes that name the file on disk (joined
// with platform::path_join), and the text (invalid UTF-8 as U+FFFD) that
// records, drifts and the done set use.
#pragma once

#include <string>
#include <string_view>

namespace kestrun {

// name when parent_text is empty, else parent_text + "/" + name; name is raw
// bytes and is converted only when it is not valid UTF-8.
std::string child_text(std::string_view parent_text, std::string_view name);

}  // namespace kestrun
