// The headless run behind "--run-job NAME": verifies one stored job without
// a window and without printing anything, for the nightly task.
#pragma once

#include <string>

namespace kestrun::app {

// Runs the job whose name equals `name` ignoring ASCII case. Returns 0 (no
// drift), 1 (drift) or 2 (any error, anything thrown included).
int run_headless(const std::string& name);

}  // namespace kestrun::app
