/*
 * Routes each page call through a fixed table of six commands, matching names exactly. It checks
 * the call's arguments against that command's keys and JSON kinds, and only then runs the
 * command's body. The body gets the call, a freshly located job store and an Args view over the
 * checked object. Its CommandAnswer becomes one resolve or one reject on the call's responder.
 * Unknown names return false without touching the responder, so the caller decides how to answer
 * them.
 */
#include "app/main/dispatcher.h"

#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "app/main/command_answer.h"
#include "app/main/job_commands.h"
#include "app/main/job_history.h"
#include "app/main/run_job.h"
#include "app/main/schedule_job.h"
#include "core/jobs/job_store.h"

namespace kestrun::app {
namespace {

enum class ArgKind { string, boolean };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// A command's arguments once every one has been found with its kind.
class Args {
 public:
  explicit Args(const nlohmann::json& object) : object_(object) {}
  // Dereferences find and demands the exact kind without checking anything itself. It relies on
  // check_args having confirmed that the key exists with that kind, so a body may ask only for
  // keys its own table entry lists.
  const std::string& text(std::string_view key) const { return object_.find(key)->get_ref<const std::string&>(); }
  bool flag(std::string_view key) const { return object_.find(key)->get<bool>(); }

 private:
  const nlohmann::json& object_;
};

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;
  CommandAnswer (*body)(const Call& call, const Expected<JobStore>& store, const Args& args);
};

constexpr ArgSpec kName{"name", ArgKind::string};

// The order of each entry's argument list is the order check_args reports in. list_jobs lists
// none, so any argument object passes for it, including one with extra keys or one that is not an
// object.
const std::array<Command, 6> kCommands{{
    {"list_jobs", {}, [](const Call&, const Expected<JobStore>& store, const Args&) { return list_jobs(store); }},
    {"add_job",
     {kName, {"source", ArgKind::string}, {"backup", ArgKind::string}, {"deep", ArgKind::boolean}},
     [](const Call&, const Expected<JobStore>& store, const Args& a) {
       return add_job(store, a.text("name"), a.text("source"), a.text("backup"), a.flag("deep"));
     }},
    {"remove_job",
     {kName},
     [](const Call&, const Expected<JobStore>& store, const Args& a) { return remove_job(store, a.text("name")); }},
    {"job_history",
     {kName},
     [](const Call&, const Expected<JobStore>& store, const Args& a) { return job_history(store, a.text("name")); }},
    {"run_job",
     {kName},
     [](const Call& call, const Expected<JobStore>& store, const Args& a) {
       return run_job(call.emitter, store, a.text("name"));
     }},
    {"schedule_job",
     {kName, {"time", ArgKind::string}, {"remove", ArgKind::boolean}},
     [](const Call&, const Expected<JobStore>& store, const Args& a) {
       return schedule_job(store, a.text("name"), a.text("time"), a.flag("remove"));
     }},
}};

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// The invalid-argument text for the first argument that is missing or of
// another JSON kind, taken in the command's order; nothing when all fit.
std::optional<std::string> check_args(const Command& command, const nlohmann::json& object) {
  for (const ArgSpec& spec : command.args) {
    const bool is_string = spec.kind == ArgKind::string;
    // A value that is not an object (null, an array) finds nothing, so its first listed key is
    // reported as missing. For example, remove_job given ["a"] names `name`.
    const auto found = object.is_object() ? object.find(spec.key) : object.end();
    const bool fits = found != object.end() && (is_string ? found->is_string() : found->is_boolean());
    if (!fits) return invalid_argument_text(command.name, spec.key, is_string ? "a string" : "a boolean");
  }
  return std::nullopt;
}

}  // namespace

std::string unknown_command_text(std::string_view command) { return fmt::format("command {} not found", command); }

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view expected) {
  return fmt::format("invalid argument `{}` for command `{}`: expected {}", key, command, expected);
}

bool handle_invoke(Call call) {
  const Command* command = find_command(call.command);
  if (command == nullptr) return false;
  if (auto invalid = check_args(*command, call.args)) {
    call.responder.reject(std::move(*invalid));
    return true;
  }
  // The data folder is looked up once per call, after the arguments fit;
  // each command answers a failed lookup at its own point.
  auto answer = command->body(call, JobStore::locate(), Args(call.args));
  // Both branches move out of the answer, so each known call is answered exactly once.
  if (answer) {
    call.responder.resolve(std::move(answer).value());
  } else {
    call.responder.reject(std::move(answer).error());
  }
  return true;
}

}  // namespace kestrun::app
