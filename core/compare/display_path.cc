/*
 * Makes a path's raw bytes into UTF-8 display text, removing only a leading extended-length
 * prefix.
 */
#include "core/compare/display_path.h"

#include "core/text/utf8.h"

namespace kestrun {

std::string display_path(std::string_view path) {
  std::string text = text::to_utf8_lossy(path);
  if (text.size() >= 4 && text.compare(0, 4, "\\\\?\\") == 0) text.erase(0, 4);
  return text;
}

}  // namespace kestrun
