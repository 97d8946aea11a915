/*
 * Parses a bridge message into a BridgeRequest. "op" must name one of the six permitted
 * operations, and each operation reads its own members with strict type checks. It also builds
 * reply texts. A value reply embeds the given JSON as it is, and an error reply quotes its text as
 * a JSON string.
 */
#include "app/shell/bridge_request.h"

#include <array>
#include <utility>

namespace kestrun::shell {
namespace {

using Json = nlohmann::json;

// Any name not listed here fails with "not permitted: <op>".
constexpr std::array<std::pair<std::string_view, BridgeOp>, 6> kOps{{
    {"invoke", BridgeOp::invoke},
    {"dialog.open", BridgeOp::open_dialog},
    {"dialog.save", BridgeOp::save_dialog},
    {"dialog.message", BridgeOp::message_box},
    {"opener.openPath", BridgeOp::open_path},
    {"opener.openUrl", BridgeOp::open_url},
}};

// Reads an optional string member into `out`; false when it has another kind.
bool optional_text(const Json& object, const char* key, std::string& out) {
  const auto found = object.find(key);
  // Missing or null counts as absent and leaves out unchanged.
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

bool required_text(const Json& object, const char* key, std::string& out) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

}  // namespace

Result<BridgeRequest, std::string> parse_bridge_request(std::string_view message) {
  // With exceptions off, bad JSON yields a discarded value. That value is not an object, so it
  // fails the check below.
  const Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return fail(std::string("malformed bridge request"));
  const auto op_member = parsed.find("op");
  if (op_member == parsed.end() || !op_member->is_string()) return fail(std::string("malformed bridge request"));
  const std::string& op_name = op_member->get_ref<const std::string&>();

  BridgeRequest request;
  bool known = false;
  // There is no break, but the names are distinct, so at most one matches.
  for (const auto& [name, op] : kOps) {
    if (op_name == name) {
      request.op = op;
      known = true;
    }
  }
  if (!known) return fail("not permitted: " + op_name);

  bool fits = true;
  switch (request.op) {
    case BridgeOp::invoke: {
      fits = required_text(parsed, "cmd", request.command);
      const auto args = parsed.find("args");
      // args may be any JSON kind. When it is absent or null, request.args keeps its default.
      if (args != parsed.end() && !args->is_null()) request.args = *args;
      break;
    }
    case BridgeOp::open_dialog:
    case BridgeOp::save_dialog: {
      const auto options = parsed.find("options");
      if (options == parsed.end() || options->is_null()) break;
      if (!options->is_object()) return fail(op_name + ": the options must be an object");
      const auto directory = options->find("directory");
      if (directory != options->end() && !directory->is_null()) {
        // A directory that is present but not boolean, such as "yes", fails as malformed
        // arguments. The title is then left unchecked.
        fits = directory->is_boolean();
        request.directory = fits && directory->get<bool>();
      }
      fits = fits && optional_text(*options, "title", request.title);
      break;
    }
    case BridgeOp::message_box: fits = required_text(parsed, "text", request.text); break;
    case BridgeOp::open_path: fits = required_text(parsed, "path", request.path); break;
    // The URL is stored in request.text, the same field a message box uses.
    case BridgeOp::open_url: fits = required_text(parsed, "url", request.text); break;
  }
  if (!fits) return fail(op_name + ": malformed arguments");
  return request;
}

std::string bridge_value_reply(std::string_view value_json) {
  std::string reply = "{\"ok\":true,\"value\":";
  // value_json is inserted unchecked, so the caller must pass valid JSON.
  reply += value_json;
  reply += '}';
  return reply;
}

std::string bridge_error_reply(std::string_view text) { return "{\"ok\":false,\"error\":" + json_text(text) + "}"; }

std::string json_text(std::string_view text) {
  // ensure_ascii is off, and the replace handler puts U+FFFD in place of invalid UTF-8 instead of
  // throwing.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kestrun::shell
