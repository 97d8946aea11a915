/*
 * Tests the dispatcher against a temporary data home: name matching, argument checking and the
 * text of refuse. Each invoke records whether the call was handled and the answers it got. The
 * absence of jobs.json afterwards shows that no add_job body ran.
 */
#include "app/main/dispatcher.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/main/command_answer.h"
#include "app/main/testing/invoke_test_support.h"

namespace kestrun::app {
namespace {

using invoke_testing::DataHomeTest;
using invoke_testing::invoke;
using nlohmann::json;

class DispatcherTest : public DataHomeTest {
 protected:
  // Any stat failure counts as absent, so this cannot tell a missing file from one it could not
  // query.
  bool jobs_json_exists() const {
    struct stat st;
    return ::stat(jobs_json().c_str(), &st) == 0;
  }
};

TEST_F(DispatcherTest, NamesMatchOnlyByteForByte) {
  const json add_args = {{"name", "n"}, {"source", tmp_.path()}, {"backup", tmp_.path()}, {"deep", false}};
  // Near misses by case, spelling, surrounding whitespace, separator or length must all fall
  // through unhandled with no answer, since find_command compares the names byte for byte.
  for (const char* name : {"List_jobs", "LIST_JOBS", "add_jab", "run_jobs", "list_jobs ", " list_jobs", "list", "",
                           "add_job\n", "add-job"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    const auto call = invoke(name, add_args);
    EXPECT_FALSE(call.handled);
    EXPECT_TRUE(call.answers.empty());
  }
  EXPECT_FALSE(jobs_json_exists()) << "an unknown command must run nothing";
  EXPECT_NE(unknown_command_text("add_jab").find("add_jab"), std::string::npos);
}

TEST_F(DispatcherTest, KnownNamesAreAnsweredExactlyOnce) {
  // The extra key is accepted because list_jobs lists no arguments, and the empty store lists as
  // [].
  const auto call = invoke("list_jobs", json::object({{"ignored", 1}}));
  EXPECT_TRUE(call.handled);
  EXPECT_EQ(call.resolved(), "[]");
}

TEST_F(DispatcherTest, MissingOrMistypedArgumentsAreRefusedBeforeAnyBody) {
  struct Case {
    const char* command;
    json args;
    const char* key;
    const char* expected;
  };
  const std::string dir = tmp_.path();
  // The string "true", the number 1 and null are all refused where a boolean is due, and 5 or null
  // where a string is due: kinds must match exactly, with no conversion.
  const Case cases[] = {
      // The body would answer "give the job a name": the argument check comes first.
      {"add_job", {{"name", "  "}, {"source", dir}, {"backup", dir}}, "deep", "a boolean"},
      {"add_job", {{"name", "a"}, {"source", dir}, {"backup", dir}, {"deep", "true"}}, "deep", "a boolean"},
      {"add_job", {{"name", "a"}, {"source", dir}, {"backup", dir}, {"deep", 1}}, "deep", "a boolean"},
      {"add_job", {{"name", "a"}, {"source", dir}, {"backup", dir}, {"deep", nullptr}}, "deep", "a boolean"},
      {"add_job", {{"name", 5}, {"source", dir}, {"backup", dir}, {"deep", false}}, "name", "a string"},
      {"add_job", {{"name", nullptr}, {"deep", false}}, "name", "a string"},
      // Taken in order: the first missing one is named.
      {"add_job", {{"name", "a"}}, "source", "a string"},
      {"add_job", {{"name", "a"}, {"source", dir}, {"backup", true}, {"deep", false}}, "backup", "a string"},
      {"remove_job", {{"Name", "a"}}, "name", "a string"},
      {"remove_job", nullptr, "name", "a string"},
      {"remove_job", json::array({"a"}), "name", "a string"},
      {"job_history", {{"name", false}}, "name", "a string"},
      {"run_job", {{"name", json::array({"a"})}}, "name", "a string"},
      {"schedule_job", {{"name", "a"}, {"remove", true}}, "time", "a string"},
      {"schedule_job", {{"name", "a"}, {"time", "02:30"}, {"remove", "false"}}, "remove", "a boolean"},
      {"schedule_job", {{"name", "a"}, {"time", 230}, {"remove", false}}, "time", "a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const auto call = invoke(c.command, c.args);
    EXPECT_TRUE(call.handled);
    const std::string text = call.rejected();
    // Equality with invalid_argument_text pins the whole message, while the two find checks below
    // pin the command and key it must name.
    EXPECT_EQ(text, invalid_argument_text(c.command, c.key, c.expected));
    EXPECT_NE(text.find(c.command), std::string::npos);
    EXPECT_NE(text.find(c.key), std::string::npos);
  }
  // No case reached a body, so the job list was never written.
  EXPECT_FALSE(jobs_json_exists());
}

TEST(RefuseTest, AnswersTheTopMessageAlone) {
  // Only the context message is answered; the inner cause is dropped.
  EXPECT_EQ(refuse(ErrorChain("cause").with_context("parse /x/jobs.json")).error(), "parse /x/jobs.json");
}

}  // namespace
}  // namespace kestrun::app
