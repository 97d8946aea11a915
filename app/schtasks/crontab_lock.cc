/*
 * Takes an exclusive file lock in the user's runtime folder, or in /tmp when XDG_RUNTIME_DIR is
 * unset or relative.
 */
#include "app/schtasks/crontab_lock.h"

#include <fmt/format.h>

#include "platform/environment.h"

namespace kestrun::schtasks {
namespace {

std::string lock_path() {
  const auto runtime = platform::env_var("XDG_RUNTIME_DIR");
  if (runtime && runtime->starts_with('/')) return *runtime + "/kestrun-schtasks.lock";
  // The user id in the file name gives each user a separate lock file in the shared /tmp.
  return fmt::format("/tmp/kestrun-schtasks-{}.lock", platform::current_user_id());
}

}  // namespace

Result<platform::FileLock, std::string> acquire_crontab_lock() {
  const std::string path = lock_path();
  auto lock = platform::FileLock::acquire(path);
  if (!lock) return fail(fmt::format("lock file {}: {}", path, lock.error().text()));
  return std::move(lock).value();
}

}  // namespace kestrun::schtasks
