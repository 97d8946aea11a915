// Relative paths below the two roots as text: "/"-joined, "" for the roots,
// invalid UTF-8 as U+FFFD. Records, drifts and the done set use them; the
// disk never sees them. The walk reaches every entry by its own name's raw
// bytes relative to its open parent folder, so no path is joined on disk.
#pragma once

#include <string>
#include <string_view>

namespace kestrun {

// name when parent_text is empty, else parent_text + "/" + name; name is raw
// bytes and is converted only when it is not valid UTF-8.
std::string child_text(std::string_view parent_text, std::string_view name);

}  // namespace kestrun
