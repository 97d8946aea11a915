// Which files the page may open: only an existing file inside the data
// folder, judged after every link in both paths is resolved, so that
// "..", links and relative paths cannot reach anything outside it.
#pragma once

#include <string>

#include "platform/result.h"

namespace kestrun::shell {

// The resolved path of `path` when it names a file below `data_folder`;
// otherwise a refusal text for the page.
Result<std::string, std::string> openable_path(const std::string& path, const std::string& data_folder);

// True for the addresses the page may hand to the desktop: http, https,
// mailto and tel (scheme letter case ignored).
bool is_openable_url(const std::string& url);

}  // namespace kestrun::shell
