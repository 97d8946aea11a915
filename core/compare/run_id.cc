#include "core/compare/run_id.h"

#include <fmt/format.h>

#include "platform/clock.h"
#include "platform/fs.h"

namespace kestrun {

Expected<std::string> new_run_id(const std::string& runs_folder) {
  if (auto made = platform::create_directories(runs_folder); !made) return ErrorChain::from_os(made.error());
  const std::string base = fmt::format("run-{}", platform::unix_seconds_now());
  std::string candidate = base;
  std::int32_t counter = 1;
  for (;;) {
    // The exclusive mkdir reserves the name: a second run in the same second
    // finds it taken, whether as a folder, a file or a link.
    auto created = platform::create_directory_exclusive(platform::path_join(runs_folder, candidate));
    if (!created) return ErrorChain::from_os(created.error());
    if (*created) return candidate;
    ++counter;
    candidate = fmt::format("{}-{}", base, counter);
  }
}

}  // namespace kestrun
