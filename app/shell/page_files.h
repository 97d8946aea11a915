// Looks up an embedded page file by its path key and gives its decompressed
// bytes with the content type its extension implies. Only the keys in the
// embedded table exist; nothing is ever read from disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrun::shell {

struct PageFile {
  std::string bytes;
  std::string content_type;
};

// Nothing for a key that is not in the table (or whose bytes do not
// decompress).
std::optional<PageFile> page_file(std::string_view key);

// "text/html; charset=utf-8", "text/javascript; charset=utf-8",
// "text/css; charset=utf-8", else "application/octet-stream".
std::string content_type_for(std::string_view key);

}  // namespace kestrun::shell
