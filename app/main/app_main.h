// The process entry: "--run-job NAME" anywhere in the arguments runs that
// stored job headless and exits 0 (no drift), 1 (drift) or 2 (error);
// anything else starts the desktop shell.
#pragma once

#include <string>
#include <vector>

namespace kestrun::app {

// Opens the desktop shell for the arguments and returns the exit status.
using WindowMode = int (*)(const std::vector<std::string>& args);

// Returns the process's exit status; anything but a headless run is handed
// to `window_mode`.
int app_main(const std::vector<std::string>& args, WindowMode window_mode);

}  // namespace kestrun::app
