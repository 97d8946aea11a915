/*
 * Checks the bridge's wire format from both sides: parse_bridge_request must accept each op the
 * page's script sends, with the member names it uses ("cmd", "options", "text", "path"), and
 * refuse anything else with a non-empty text, while the two reply builders must produce JSON that
 * splits into "ok" plus "value" or "error".
 */
#include "app/shell/bridge_request.h"

#include <gtest/gtest.h>

namespace kestrun::shell {
namespace {

TEST(BridgeRequestTest, ReadsEachPermittedRequest) {
  // The argument object is kept as parsed JSON, so nested kinds such as the boolean survive and
  // the comparison covers the whole object.
  auto invoke = parse_bridge_request(R"({"op":"invoke","cmd":"add_job","args":{"name":"a","deep":true}})");
  ASSERT_TRUE(invoke.ok()) << invoke.error();
  EXPECT_EQ(invoke->op, BridgeOp::invoke);
  EXPECT_EQ(invoke->command, "add_job");
  EXPECT_EQ(invoke->args, (nlohmann::json{{"name", "a"}, {"deep", true}}));

  // No argument object is an empty one; an argument object of another kind
  // reaches the dispatcher as it is, which refuses it per command.
  auto bare = parse_bridge_request(R"({"op":"invoke","cmd":"list_jobs"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->args, nlohmann::json::object());

  // The dialog's flag comes from inside "options"; a null "options" is accepted and leaves
  // directory false, which is what the script sends when open() gets no argument.
  auto folder = parse_bridge_request(R"({"op":"dialog.open","options":{"directory":true}})");
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder->op, BridgeOp::open_dialog);
  EXPECT_TRUE(folder->directory);
  auto plain = parse_bridge_request(R"({"op":"dialog.open","options":null})");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->directory);

  // Non-ASCII UTF-8 such as the em dash passes through unchanged.
  auto box = parse_bridge_request(R"({"op":"dialog.message","text":"Saved — ok"})");
  ASSERT_TRUE(box.ok());
  EXPECT_EQ(box->text, "Saved — ok");
  auto open = parse_bridge_request(R"({"op":"opener.openPath","path":"/d/report.html"})");
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open->op, BridgeOp::open_path);
  EXPECT_EQ(open->path, "/d/report.html");
}

TEST(BridgeRequestTest, RefusesWhatIsNotAPermittedWellFormedRequest) {
  // Refused in turn: empty and non-JSON text, a non-object, no op, a non-string op, an op outside
  // the list, a wrong-case op, a missing or non-string cmd, options of the wrong kind, a
  // non-boolean directory, and a missing or null text, path or url.
  for (const char* message :
       {"", "not json", "[]", R"({"cmd":"list_jobs"})", R"({"op":7})",
        R"({"op":"fs.readTextFile","path":"/etc/passwd"})", R"({"op":"Invoke","cmd":"list_jobs"})",
        R"({"op":"invoke"})", R"({"op":"invoke","cmd":5})", R"({"op":"dialog.open","options":"dir"})",
        R"({"op":"dialog.open","options":{"directory":"yes"}})", R"({"op":"dialog.message"})",
        R"({"op":"opener.openPath","path":null})", R"({"op":"opener.openUrl"})"}) {
    const auto request = parse_bridge_request(message);
    EXPECT_FALSE(request.ok()) << message;
    if (!request.ok()) {
      // An empty refusal would reach the page as a rejected promise with nothing to show.
      EXPECT_FALSE(request.error().empty()) << message;
    }
  }
}

TEST(BridgeRequestTest, RepliesAreJsonTheScriptCanSplit) {
  // The value is embedded as JSON, not as a quoted string, so the array parses back as an array.
  EXPECT_EQ(nlohmann::json::parse(bridge_value_reply(R"([{"name":"a"}])")),
            (nlohmann::json{{"ok", true}, {"value", nlohmann::json::array({{{"name", "a"}}})}}));
  // Error texts may hold quotes, line breaks and bytes that are not UTF-8.
  const auto error = nlohmann::json::parse(bridge_error_reply("no job named \"x\"\n\xff"));
  EXPECT_EQ(error["ok"], false);
  // The quotes and line break round-trip, and the lone 0xFF byte comes back as EF BF BD, the UTF-8
  // form of U+FFFD.
  EXPECT_EQ(error["error"], "no job named \"x\"\n\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestrun::shell
