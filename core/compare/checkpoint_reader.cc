/*
 * Reads a checkpoint file back into a RunState in fixed-size chunks, splitting on LF. Each
 * complete line goes through merge_line, which adds its counts, drifts and directory to the state.
 * Only the walking thread may call it, and the first line that fails to merge ends the read,
 * keeping what came before.
 */
#include "core/compare/checkpoint_reader.h"

#include <fmt/format.h>

#include "core/compare/display_path.h"
#include "core/records_json.h"
#include "core/text/utf8.h"
#include "platform/file_reader.h"
#include "platform/invariant.h"

namespace kestrun {
namespace {

constexpr std::size_t kCheckpointBufferSize = 8 * 1024;

// Merges one line; false when reading must stop here.
bool merge_line(std::string_view line, RunState& state) {
  if (!text::is_valid_utf8(line)) return false;
  if (text::trim_unicode_whitespace(line).empty()) return true;
  auto record = read_checkpoint_line(line);
  if (!record) return false;
  state.totals += record->counts;
  for (auto& drift : record->drifts) state.drifts.push_back(std::move(drift));
  // done is a set, so a directory listed twice is kept once while its counts and drifts are added
  // each time.
  state.done.insert(std::move(record->dir));
  return true;
}

}  // namespace

Expected<void> read_back_checkpoint(const std::string& path, RunState& state) {
  KS_INVARIANT(state.owner.is_current(), "only the walking thread touches the run's state");
  auto file = platform::FileReader::open(path);
  if (!file) {
    return ErrorChain::from_os(file.error()).with_context(fmt::format("open checkpoint {}", display_path(path)));
  }
  std::string buffer(kCheckpointBufferSize, '\0');
  std::string line;
  for (;;) {
    auto n = file->read(buffer.data(), buffer.size());
    if (!n) return {};  // a read error ends the read-back, not the run
    if (*n == 0) break;
    std::string_view chunk(buffer.data(), *n);
    for (auto lf = chunk.find('\n'); lf != std::string_view::npos; lf = chunk.find('\n')) {
      line.append(chunk.substr(0, lf));
      chunk.remove_prefix(lf + 1);
      // A CR split from its LF across two chunks is still dropped here, because the line is
      // complete only once the LF is found.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!merge_line(line, state)) return {};
      line.clear();
    }
    line.append(chunk);
  }
  if (!line.empty()) merge_line(line, state);
  return {};
}

}  // namespace kestrun
