// Creating then deleting a job's nightly task in any crontab table gives back
// the table. Input: hour byte, minute byte, then the kestrun executable's
// path, the job name and the table, separated by NUL bytes. The task is made
// as the window makes it: its name and /TR command line from the job.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/main/schedule_job.h"
#include "app/schtasks/cron_command.h"
#include "app/schtasks/crontab_table.h"
#include "fuzz/fuzz_check.h"

using kestrun::fuzz::check;
namespace schtasks = kestrun::schtasks;

namespace {

// The next field up to a NUL (or the end), taken off the input.
std::string_view take_field(std::string_view& input) {
  const auto nul = input.find('\0');
  const std::string_view field = input.substr(0, nul);
  input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
  return field;
}

// The task's two crontab lines, or nothing when schtasks refuses the command.
std::optional<std::string> entry_of(std::string_view task, std::string_view executable, std::string_view job, int hour,
                                    int minute, const std::optional<std::string>& data_home) {
  const auto command = schtasks::cron_command(kestrun::app::task_command_line(executable, job), data_home);
  if (!command) return std::nullopt;
  return schtasks::task_entry(task, hour, minute, *command);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int hour = data[0] % 24;
  const int minute = data[1] % 60;
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string_view executable = take_field(input);
  const std::string_view job = take_field(input);
  const std::string_view table = input;
  const std::string task = kestrun::app::task_name(job);

  // A table that already holds the task is not the case under test.
  if (schtasks::remove_task(table, task)) return 0;
  const auto entry = entry_of(task, executable, job, hour, minute, std::nullopt);
  if (!entry) return 0;
  check(std::count(entry->begin(), entry->end(), '\n') == 2 && entry->ends_with('\n'), "an entry is two lines");

  // Creating ends an unterminated last line before appending the entry.
  std::string expected(table);
  if (!expected.empty() && !expected.ends_with('\n')) expected += '\n';

  const std::string created = schtasks::put_task(table, task, *entry);
  check(created == expected + *entry, "a new task's entry is appended");
  check(schtasks::remove_task(created, task) == expected, "create then delete gives back the table");

  // Creating again, at another time and with the data folder carried,
  // replaces the entry in place.
  const auto other = entry_of(task, executable, job, (hour + 1) % 24, minute, std::string("/data home"));
  check(other.has_value(), "a plain data folder is accepted");
  const std::string recreated = schtasks::put_task(created, task, *other);
  check(recreated == expected + *other, "creating again replaces the entry");
  check(schtasks::remove_task(recreated, task) == expected, "create, create, delete gives back the table");
  return 0;
}
