/*
 * Parses the argument list into a create or delete request and applies it to the user's crontab,
 * returning an exit code with texts for standard output and standard error. Each path takes the
 * crontab lock first and holds it through reading, editing and writing the table. A create
 * converts the Windows-style command line into a cron command before it takes the lock, so a bad
 * command fails without touching the crontab. Each failure returns exit code 1 with an "ERROR:"
 * message. The table is written once, as the last step, so any earlier failure leaves the crontab
 * as it was.
 */
#include "app/schtasks/run_schtasks.h"

#include <fmt/format.h>

#include "app/schtasks/cron_command.h"
#include "app/schtasks/crontab_io.h"
#include "app/schtasks/crontab_lock.h"
#include "app/schtasks/crontab_table.h"
#include "app/schtasks/task_args.h"
#include "platform/environment.h"

namespace kestrun::schtasks {
namespace {

// Exit code 1, nothing on standard output, and the message as standard error.
Outcome failure(std::string message) { return Outcome{1, {}, std::move(message)}; }

// The verb fills the message: "install" gives "ERROR: Could not install the crontab: <error>", and
// the lock or crontab error text follows the colon.
Outcome crontab_failure(const char* what, const std::string& error) {
  return failure(fmt::format("ERROR: Could not {} the crontab: {}\n", what, error));
}

Outcome create(const CreateTask& task) {
  // XDG_DATA_HOME is passed in so the created task carries the data folder. A refused command line
  // returns here, before any lock or read.
  const auto command = cron_command(task.command_line, platform::env_var("XDG_DATA_HOME"));
  if (!command) return failure(command.error());
  // The lock is a local that lives until return, so it covers the read and the write below.
  // Releasing it between them would let another run's write be overwritten.
  const auto lock = acquire_crontab_lock();
  if (!lock) return crontab_failure("lock", lock.error());
  const auto table = read_crontab();
  if (!table) return crontab_failure("read", table.error());
  const std::string entry = task_entry(task.name, task.hour, task.minute, *command);
  // put_task yields the whole edited table. The program test shows that a task with the same name
  // is replaced where it stands. This write is the only step that changes the crontab.
  if (auto written = write_crontab(put_task(*table, task.name, entry)); !written) {
    return crontab_failure("install", written.error());
  }
  return Outcome{0, fmt::format("SUCCESS: The scheduled task \"{}\" has successfully been created.\n", task.name), {}};
}

Outcome remove(const DeleteTask& task) {
  const auto lock = acquire_crontab_lock();
  if (!lock) return crontab_failure("lock", lock.error());
  const auto table = read_crontab();
  if (!table) return crontab_failure("read", table.error());
  // No value here means no entry has this name, and the crontab is not written.
  const auto edited = remove_task(*table, task.name);
  if (!edited) return failure(fmt::format("ERROR: The task \"{}\" does not exist.\n", task.name));
  if (auto written = write_crontab(*edited); !written) return crontab_failure("install", written.error());
  return Outcome{0, fmt::format("SUCCESS: The scheduled task \"{}\" was successfully deleted.\n", task.name), {}};
}

}  // namespace

// A parse error already holds the complete message, including the usage text.
Outcome run_schtasks(const std::vector<std::string>& args) {
  auto request = parse_task_args(args);
  if (!request) return failure(std::move(request.error()));
  // TaskRequest holds only CreateTask or DeleteTask, so anything that is not a create is a delete.
  if (const auto* task = std::get_if<CreateTask>(&*request)) return create(*task);
  return remove(std::get<DeleteTask>(*request));
}

}  // namespace kestrun::schtasks
