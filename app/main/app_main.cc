#include "app/main/app_main.h"

#include <cstdio>

namespace kestrun::app {

int app_main(const std::vector<std::string>& args) {
  // The program's own path takes part in the scan; only an exact
  // "--run-job" counts, and the first one ends it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--run-job") return i + 1 < args.size() ? run_headless(args[i + 1]) : 2;
  }
  std::fputs("error while running Kestrun: the desktop shell is not available in this build\n", stderr);
  return 101;
}

}  // namespace kestrun::app
