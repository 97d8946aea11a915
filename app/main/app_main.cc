#include "app/main/app_main.h"

#include <cstdio>

namespace kestrun::app {

int run_headless(const std::string&) { return 2; }

int app_main(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--run-job") return i + 1 < args.size() ? run_headless(args[i + 1]) : 2;
  }
  std::fputs("error while running Kestrun: the desktop shell is not available in this build\n", stderr);
  return 101;
}

}  // namespace kestrun::app
