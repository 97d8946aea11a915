/*
 * Both joins share joined, which adds "/" only when the parent is not empty: ("", "a") gives "a"
 * and ("a", "b") gives "a/b". child_text converts the name only when it is invalid UTF-8, because
 * the parent is already text.
 */
#include "core/src/compare/rel_path.h"

#include "core/text/utf8.h"

namespace kestrun {
namespace {

std::string joined(std::string_view parent, std::string_view name) {
  std::string rel;
  rel.reserve(parent.size() + 1 + name.size());
  rel.append(parent);
  if (!parent.empty()) rel.push_back('/');
  rel.append(name);
  return rel;
}

}  // namespace

std::string child_rel(std::string_view parent, std::string_view name) { return joined(parent, name); }

std::string child_text(std::string_view parent_text, std::string_view name) {
  if (text::is_valid_utf8(name)) return joined(parent_text, name);
  return joined(parent_text, text::to_utf8_lossy(name));
}

}  // namespace kestrun
