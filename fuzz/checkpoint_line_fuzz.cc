// The checkpoint reader on any bytes, taken as a whole checkpoint.jsonl:
// every line it accepts is written as a checkpoint line and read back
// unchanged, and reading the file back merges exactly the records of the
// lines before the first one that cannot be read. A first input byte with
// its top bit set places the reader's 8 KiB buffer boundary inside the
// lines (the low bits say how far), behind one blank line.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/compare/checkpoint_reader.h"
#include "core/records_json.h"
#include "core/text/utf8.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/refusal_check.h"

using kestrun::fuzz::check;

namespace {

// Checks the round trip of one line's record; false when the line holds none.
bool round_trip(std::string_view line, kestrun::DirRecord& record) {
  auto read = kestrun::read_checkpoint_line(line);
  if (!read) {
    kestrun::fuzz::check_refusal(read.error());
    return false;
  }
  record = std::move(*read);
  const std::string written = kestrun::checkpoint_line(record);
  check(written.ends_with('\n') && written.find_first_of("\r\n") == written.size() - 1,
        "a checkpoint line is one line ending in one LF");
  const auto again = kestrun::read_checkpoint_line(std::string_view(written).substr(0, written.size() - 1));
  check(again.ok(), "a written checkpoint line reads back");
  check(*again == record, "a written checkpoint line reads back unchanged");
  return true;
}

// The state a read-back must reach: the lines' records merged in order up to
// the first line that is neither blank nor a UTF-8 record.
kestrun::RunState expected_state(std::string_view file) {
  kestrun::RunState state;
  while (!file.empty()) {
    const auto lf = file.find('\n');
    std::string_view line = file.substr(0, lf);
    file.remove_prefix(lf == std::string_view::npos ? file.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!kestrun::text::is_valid_utf8(line)) break;
    if (kestrun::text::trim_unicode_whitespace(line).empty()) continue;
    kestrun::DirRecord record;
    if (!round_trip(line, record)) break;
    state.totals += record.counts;
    state.drifts.insert(state.drifts.end(), record.drifts.begin(), record.drifts.end());
    state.done.insert(record.dir);
  }
  return state;
}

// The input as a file the reader can open by path, kept in memory.
std::string file_holding(std::string_view bytes) {
  static const int fd = memfd_create("checkpoint.jsonl", 0);
  check(fd >= 0, "memfd_create");
  check(ftruncate(fd, 0) == 0, "ftruncate");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    check(n > 0, "pwrite");
    done += static_cast<std::size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

constexpr std::size_t kReaderBuffer = 8 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string padded;
  if (data[0] & 0x80) {
    padded.assign(kReaderBuffer - (data[0] & 0x7F) - 1, ' ');
    padded += '\n';
  }
  padded.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view file = padded;
  const kestrun::RunState expected = expected_state(file);

  kestrun::RunState state;
  check(kestrun::read_back_checkpoint(file_holding(file), state).ok(), "an open checkpoint reads back");
  check(state.totals == expected.totals, "read-back totals");
  check(state.drifts == expected.drifts, "read-back drifts");
  check(state.done == expected.done, "read-back done set");
  return 0;
}
