// The summary.json reader on any bytes: it never crashes, and every summary
// it accepts is written (pretty and compact) and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/records_json.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/refusal_check.h"

using kestrun::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto summary = kestrun::read_summary_json(text);
  // Refused input passes when the refusal message is non-empty UTF-8; nothing else about the
  // refusal is checked.
  if (!summary) {
    kestrun::fuzz::check_refusal(summary.error());
    return 0;
  }
  // The pretty form must be accepted by the same reader and give a summary equal to the one it was
  // written from.
  const std::string pretty = kestrun::summary_json_pretty(*summary);
  check(pretty.ends_with('}'), "summary.json ends with its closing brace");
  const auto again = kestrun::read_summary_json(pretty);
  check(again.ok(), "a written summary reads back");
  check(*again == *summary, "a written summary reads back unchanged");

  std::string compact;
  kestrun::write_run_summary_json(compact, *summary);
  // Stripping spaces, tabs, CR and LF outside strings from the pretty form must give the compact
  // form byte for byte, so both writers must emit the same keys, order and escapes.
  check(kestrun::fuzz::without_json_white_space(pretty) == compact, "pretty and compact forms hold the same text");
  const auto from_compact = kestrun::read_summary_json(compact);
  check(from_compact.ok() && *from_compact == *summary, "the compact form reads back unchanged");
  return 0;
}
