#include "core/jobs/data_dir.h"

#include <string_view>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/fs.h"

namespace kestrun {
namespace {

// A name must stay one or more plain components below runs/: no empty
// component (so no leading, doubled or trailing "/", which would give two
// names one folder) and none that means "this" or "parent" folder. A NUL
// byte would end the path early at the system call ("..\0" is "..").
bool usable_as_folder_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  while (true) {
    const auto slash = name.find('/');
    const auto component = name.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

}  // namespace

Expected<std::string> data_dir() {
  const auto home = platform::user_data_home();
  if (!home) return ErrorChain("could not determine the user data directory");
  // Fixed names, not the product's identity: the folder holds the user's
  // jobs and runs, which a renamed build must still find.
  return platform::path_join(platform::path_join(*home, "Morrowfen"), "Kestrun");
}

std::string jobs_path(const std::string& data_folder) { return platform::path_join(data_folder, "jobs.json"); }

Expected<std::string> runs_dir(const std::string& data_folder, const std::string& job_name) {
  if (!usable_as_folder_name(job_name)) {
    return ErrorChain(fmt::format("job name cannot be used as a folder name: {}", job_name));
  }
  return platform::path_join(platform::path_join(data_folder, "runs"), job_name);
}

}  // namespace kestrun
