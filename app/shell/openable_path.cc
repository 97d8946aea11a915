/*
 * Decides what the page may open. openable_path resolves both paths fully, requires the result to
 * lie strictly below the folder, then requires a regular file, and it returns the resolved path.
 * is_openable_url compares only the text before the first colon against four schemes.
 */
#include "app/shell/openable_path.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "platform/fs.h"

namespace kestrun::shell {

Result<std::string, std::string> openable_path(const std::string& path, const std::string& data_folder) {
  // Built up front because the missing data folder and the outside-the-folder cases share it;
  // every refusal text names the path as given.
  const std::string refused = fmt::format("only files inside the data folder can be opened: {}", path);
  const auto folder = platform::canonical_path(data_folder);
  if (!folder) return fail(refused);
  const auto resolved = platform::canonical_path(path);
  if (!resolved) return fail(fmt::format("cannot open {}: {}", path, resolved.error().text()));
  // The trailing slash stops prefix siblings: for /t/data the prefix is /t/data/, so
  // /t/data-other/report.html fails. Root already ends in a slash. A resolved path no longer than
  // the prefix, such as the folder itself, is refused.
  const std::string prefix = *folder == "/" ? *folder : *folder + "/";
  if (resolved->size() <= prefix.size() || resolved->compare(0, prefix.size(), prefix) != 0) return fail(refused);
  const auto status = platform::file_status(*resolved, /*follow_links=*/true);
  if (!status) return fail(fmt::format("cannot open {}: {}", path, status.error().text()));
  // Anything but a regular file is refused, including directories and fifos.
  if (status->kind != platform::EntryKind::file) return fail(fmt::format("not a file: {}", path));
  // The resolved path, so a link from outside yields its target inside the folder.
  return *resolved;
}

bool is_openable_url(const std::string& url) {
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  const std::string_view scheme = std::string_view(url).substr(0, colon);
  for (const std::string_view allowed : kSchemes) {
    if (text::ascii_equal_ignoring_case(scheme, allowed)) return true;
  }
  return false;
}

}  // namespace kestrun::shell
