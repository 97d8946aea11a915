// The jobs.json reader on any bytes: it never crashes, and every list it
// accepts is written and read back unchanged.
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
  const auto jobs = kestrun::read_job_list_json(text);
  if (!jobs) {
    kestrun::fuzz::check_refusal(jobs.error());
    return 0;
  }
  const std::string written = kestrun::job_list_json_pretty(*jobs);
  check(!written.ends_with('\n'), "jobs.json ends with its closing bracket");
  const auto again = kestrun::read_job_list_json(written);
  check(again.ok(), "a written job list reads back");
  check(*again == *jobs, "a written job list reads back unchanged");
  return 0;
}
