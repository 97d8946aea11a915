#include "app/main/app_main.h"

#include "app/main/run_headless.h"

namespace kestrun::app {

int app_main(const std::vector<std::string>& args, WindowMode window_mode) {
  // The program's own path takes part in the scan; only an exact
  // "--run-job" counts, and the first one ends it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--run-job") return i + 1 < args.size() ? run_headless(args[i + 1]) : 2;
  }
  return window_mode(args);
}

}  // namespace kestrun::app
