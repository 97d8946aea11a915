// Reading back a checkpoint.jsonl that a run folder already holds: every
// record up to the first line that cannot be read is merged into the run's
// totals, drift list and done set.
#pragma once

#include <string>

#include "core/compare/walk_state.h"
#include "core/error_chain.h"

namespace kestrun {

// Reads the file line by line (LF ends a line, one CR before it is dropped,
// a last line without LF counts). Lines blank after trimming Unicode white
// space are skipped. Reading stops quietly at the end, at a read error, and
// at the first line that is not UTF-8 or not a DirRecord; records before it
// stay merged. Only a failure to open the file is an error
// ("open checkpoint {}").
Expected<void> read_back_checkpoint(const std::string& path, RunState& state);

}  // namespace kestrun
