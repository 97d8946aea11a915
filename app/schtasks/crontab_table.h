// Pure text editing of a user's crontab. Each task is two lines: a marker
// comment holding the task name, then its daily schedule line:
//   # Kestrun task: <encoded task name>
//   <minute> <hour> * * * <command>
// The name is percent-encoded (every byte outside printable ASCII, and "%"),
// so no name can break a line or look like another name's marker. Every line
// that is not a marked task entry is kept byte for byte. Task names match
// ignoring ASCII case, as the Task Scheduler's do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrun::schtasks {

// The marker line of a task, without its line end.
std::string task_marker(std::string_view task_name);

// The task's two lines, each ending in "\n".
std::string task_entry(std::string_view task_name, int hour, int minute, std::string_view command);

// The table with the task's entry in place of its existing entry (a repeated
// entry of the same task is dropped), or appended at the end when it has none.
std::string put_task(std::string_view table, std::string_view task_name, std::string_view entry);

// The table without the task's entries; nothing when the table holds none.
std::optional<std::string> remove_task(std::string_view table, std::string_view task_name);

}  // namespace kestrun::schtasks
