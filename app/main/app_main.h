// The process entry: "--run-job NAME" anywhere in the arguments runs that
// stored job headless and exits 0 (no drift), 1 (drift) or 2 (error);
// anything else starts the desktop shell.
#pragma once

#include <string>
#include <vector>

namespace kestrun::app {

// Returns the process's exit status.
int app_main(const std::vector<std::string>& args);

// Runs the job whose name equals `name` ignoring ASCII case, showing
// nothing. 0 no drift, 1 drift, 2 any error.
int run_headless(const std::string& name);

}  // namespace kestrun::app
