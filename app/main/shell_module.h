// The desktop shell lives in a module of its own (lib/kestrun/ beside the
// executable's bin/), loaded only in window mode, so that a headless run
// never pays for loading GTK and WebKit.
#pragma once

#include <string>
#include <vector>

namespace kestrun::app {

// The module's path for an executable at `executable`: "../lib/kestrun/"
// from the executable's folder.
std::string shell_module_path(const std::string& executable);

// The fatal stop of window mode: "error while running Kestrun: {description}"
// on standard error; returns the exit status, 101.
int fatal_stop(const std::string& description);

// Loads the shell module and runs its window mode. When the module cannot
// be loaded, the fatal stop: "error while running Kestrun: ..." on standard
// error and 101.
int run_window_mode_from_module(const std::vector<std::string>& args);

}  // namespace kestrun::app
