#include "core/compare/drift_csv.h"

#include <fmt/format.h>

namespace kestrun {
namespace {

// A field in double quotes with every quote inside doubled; nothing else
// (commas, line breaks) is escaped.
void append_quoted(std::string& out, std::string_view field) {
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_size(std::string& out, const std::optional<std::uint64_t>& size) {
  if (size) out += fmt::to_string(*size);
}

}  // namespace

std::string build_drift_csv(const std::vector<Drift>& drifts) {
  std::string out = "path,class,detail,size_source,size_backup\r\n";
  for (const Drift& d : drifts) {
    append_quoted(out, d.path);
    out += ',';
    out += drift_kind_name(d.kind);
    out += ',';
    append_quoted(out, d.detail);
    out += ',';
    append_size(out, d.size_source);
    out += ',';
    append_size(out, d.size_backup);
    out += "\r\n";
  }
  return out;
}

}  // namespace kestrun
