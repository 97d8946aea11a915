/*
 * Reads facts about the process: environment variables, the running program's path from
 * /proc/self/exe, the user id and the user's data folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/fs.h"

namespace kestrun::platform {
namespace {

// A variable that is set, non-empty and an absolute path.
std::optional<std::string> absolute_path_var(const char* name) {
  auto value = env_var(name);
  // An empty or relative XDG_DATA_HOME is rejected here, so user_data_home falls back to HOME.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

OsResult<std::string> current_executable() {
  auto link = read_link("/proc/self/exe");
  if (!link) return link;
  return executable_from_link(std::move(link).value(), "/proc/self/exe");
}

OsResult<std::string> executable_from_link(std::string link_text, const std::string& running) {
  constexpr std::string_view kDeleted = " (deleted)";
  // The kernel appends " (deleted)" to this link when the program's file was unlinked. Text
  // without that ending is taken as the path.
  if (!link_text.ends_with(kDeleted)) return link_text;
  struct stat named;
  struct stat live;
  // A file whose name really ends in " (deleted)" and has the same device and inode as the running
  // program is kept as is.
  if (::stat(link_text.c_str(), &named) == 0 && ::stat(running.c_str(), &live) == 0 && named.st_dev == live.st_dev &&
      named.st_ino == live.st_ino) {
    return link_text;
  }
  link_text.resize(link_text.size() - kDeleted.size());
  const auto status = file_status(link_text, /*follow_links=*/true);
  // Otherwise the suffix is dropped, and the path is used only if a regular file now stands there.
  if (status && status->kind == EntryKind::file) return link_text;
  return OsError::custom(fmt::format("the running program was removed from {}; start Kestrun again", link_text));
}

unsigned current_user_id() { return static_cast<unsigned>(::getuid()); }

std::optional<std::string> user_data_home() {
  if (auto xdg = absolute_path_var("XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_path_var("HOME")) return *home + "/.local/share";
  return std::nullopt;
}

}  // namespace kestrun::platform
