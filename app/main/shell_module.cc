/*
 * Starts the window mode by loading a shared library from ../lib/kestrun relative to the running
 * program's folder and calling its exported entry with the arguments. Each failure on the way
 * prints one line on standard error and returns exit status 101 through fatal_stop: the program
 * cannot be found, the library does not load, or the symbol is missing.
 */
#include "app/main/shell_module.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/environment.h"

namespace kestrun::app {
namespace {

// What the module exports: its window mode.
using ModuleEntry = int (*)(const std::vector<std::string>& args);
constexpr const char* kModuleFile = "libkestrun-shell.so";
constexpr const char* kEntrySymbol = "kestrun_shell_run_window_mode";

}  // namespace

int fatal_stop(const std::string& description) {
  std::fprintf(stderr, "error while running Kestrun: %s\n", description.c_str());
  return 101;
}

std::string shell_module_path(const std::string& executable) {
  const auto slash = executable.rfind('/');
  // An executable path with no slash uses the current folder "." as its folder.
  const std::string folder = slash == std::string::npos ? std::string(".") : executable.substr(0, slash);
  return folder + "/../lib/kestrun/" + kModuleFile;
}

int run_window_mode_from_module(const std::vector<std::string>& args) {
  const auto executable = platform::current_executable();
  if (!executable) return fatal_stop("cannot find the running program: " + executable.error().text());
  const std::string path = shell_module_path(*executable);
  // The module stays loaded until the process ends.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW resolves every symbol at load time, so an incomplete library fails here. RTLD_LOCAL
  // keeps its symbols from resolving later loads.
  if (module == nullptr) {
    // dlerror can return null, and then the path is reported instead.
    const char* why = dlerror();
    return fatal_stop("cannot load the desktop shell: " + std::string(why != nullptr ? why : path));
  }
  auto entry = reinterpret_cast<ModuleEntry>(dlsym(module, kEntrySymbol));
  if (entry == nullptr) return fatal_stop("the desktop shell module has no entry: " + path);
  return entry(args);
}

}  // namespace kestrun::app
