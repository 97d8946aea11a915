#include "core/jobs/job_name.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrun {
namespace {

std::vector<Job> jobs_named(const std::vector<std::string>& names) {
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < names.size(); ++i) jobs.push_back(Job{names[i], "/s" + std::to_string(i), "/b", false});
  return jobs;
}

constexpr int kNone = -1;       // no job has the name
constexpr int kAmbiguous = -2;  // several equal ignoring case, none exact

TEST(PickJobTest, SameBytesFirstThenTheOnlyJobEqualIgnoringAsciiCase) {
  const struct {
    std::vector<std::string> names;
    std::string sought;
    int picked;  // index into names, or kNone / kAmbiguous
  } cases[] = {
      {{}, "photos", kNone},
      {{"photos"}, "photos", 0},
      {{"photos"}, "PHOTOS", 0},
      {{"photos"}, "photos ", kNone},
      {{"photos"}, "photo", kNone},
      // A hand-written list with names equal but for case: the exact one
      // wins wherever it stands, and a name that is neither picks nothing.
      {{"Photos", "photos"}, "photos", 1},
      {{"Photos", "photos"}, "Photos", 0},
      {{"Photos", "photos"}, "PHOTOS", kAmbiguous},
      {{"Photos", "other", "PHOTOS", "photos"}, "photos", 3},
      {{"Photos", "other", "PHOTOS"}, "pHOTOS", kAmbiguous},
      {{"Photos", "other"}, "OTHER", 1},
      // The same bytes twice: the first of them.
      {{"Dup", "Dup"}, "Dup", 0},
      {{"Dup", "Dup"}, "dup", kAmbiguous},
      // Only ASCII letters fold; other bytes compare as they are.
      {{"ärger", "Ärger"}, "ÄRGER", 1},
      {{"ärger", "Ärger"}, "äRGER", 0},
      {{"ärger"}, "Ärger", kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names) + " / " + c.sought);
    const auto jobs = jobs_named(c.names);
    const auto picked = pick_job(jobs, c.sought);
    const auto found = find_job(jobs, c.sought);
    if (c.picked == kAmbiguous) {
      ASSERT_FALSE(picked.ok());
      EXPECT_EQ(picked.error().full_text(), "more than one job is named \"" + c.sought + "\" ignoring letter case");
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error().full_text(), picked.error().full_text());
    } else if (c.picked == kNone) {
      ASSERT_TRUE(picked.ok());
      EXPECT_EQ(*picked, nullptr);
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error().full_text(), "no job named \"" + c.sought + "\"");
    } else {
      ASSERT_TRUE(picked.ok()) << picked.error().message();
      EXPECT_EQ(*picked, &jobs[static_cast<std::size_t>(c.picked)]);
      ASSERT_TRUE(found.ok());
      EXPECT_EQ(*found, *picked);
    }
  }
}

}  // namespace
}  // namespace kestrun
