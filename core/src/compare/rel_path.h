// Relative paths below the two roots, "/"-joined, "" for the roots. The walk
// keeps each one twice: the raw bytes that name the file on disk, and the
// text (invalid UTF-8 as U+FFFD) that records, drifts and the done set use.
#pragma once

#include <string>
#include <string_view>

namespace kestrun {

// name when parent is empty, else parent + "/" + name; bytes unchanged.
std::string child_rel(std::string_view parent, std::string_view name);

// The same for the text form: name is raw bytes and is converted only when
// it is not valid UTF-8.
std::string child_text(std::string_view parent_text, std::string_view name);

}  // namespace kestrun
