// The desktop shell: opens Kestrun's one window and serves it until the
// user closes it. With the single argument "--automation" a WebDriver
// session may also drive the window.
#pragma once

#include <string>
#include <vector>

namespace kestrun::shell {

// Returns the process's exit status: 0 once the window is closed; 101
// after printing "error while running Kestrun: ..." when no window can be
// shown (no display).
int run_window_mode(const std::vector<std::string>& args);

}  // namespace kestrun::shell
