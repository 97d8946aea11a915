#include "core/compare/rel_path.h"

#include "core/text/utf8.h"
#include "platform/fs.h"

namespace kestrun {

// A relative text never ends in "/" (names hold none), so path_join adds
// exactly one between the two.
std::string child_text(std::string_view parent_text, std::string_view name) {
  if (text::is_valid_utf8(name)) return platform::path_join(parent_text, name);
  return platform::path_join(parent_text, text::to_utf8_lossy(name));
}

}  // namespace kestrun
