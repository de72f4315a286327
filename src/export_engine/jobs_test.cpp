// Export jobs: start, progress to the outcome, cancel, the one-running rule
// and the pruning of finished jobs.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "export_engine/internal.hpp"
#include "export_engine/test_support.hpp"

namespace ondri::export_engine {
namespace {

using test::Installation;

// Polls until no job of the installation runs (workers are detached).
std::vector<ExportJob> wait_until_idle(const InstallationPath& game) {
  // The steady clock keeps the limit of two minutes independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    auto jobs = list_wow_export_jobs(game);
    // An empty list counts as idle, so call this after the job has been started. A list that could
    // not be read is asked for again until the deadline.
    if (jobs && std::none_of(jobs->begin(), jobs->end(),
                             [](auto& j) { return j.state == JobState::running; }))
      return *jobs;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Marks the test as failed without leaving it; the empty list then fails the caller's own check
  // of the size.
  ADD_FAILURE() << "export job did not finish";
  return {};
}

TEST(ExportJobs, CompletedJobCarriesItsResult) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  auto job = start_wow_export_profile(inst.checked(),
                                      test::selection({"WTF/Account/A/SavedVariables/x.lua"}));
  ASSERT_TRUE(job) << job.error().message;
  // Holds however fast the worker is, since start answers with the job as it was registered.
  EXPECT_EQ(job->state, JobState::running);
  EXPECT_EQ(job->progressPercent, 0);
  EXPECT_FALSE(job->finishedAtUnix);
  // Only the beginning of the id is fixed here: the word, the start time and a dash.
  EXPECT_TRUE(job->jobId.starts_with("export-" + job->startedAtUnix + "-"));
  auto jobs = wait_until_idle(inst.checked());
  ASSERT_EQ(jobs.size(), 1u);
  const auto& done = jobs[0];
  EXPECT_EQ(done.state, JobState::completed);
  EXPECT_EQ(done.progressPercent, 100);
  ASSERT_TRUE(done.result);
  EXPECT_EQ(done.result->fileName, "Raid_UI.ondri");
  EXPECT_FALSE(done.errorMessage);
  ASSERT_TRUE(done.finishedAtUnix);
  // Compared as numbers, and equal times are allowed because a small export can start and finish
  // within the same second.
  EXPECT_GE(std::stoull(*done.finishedAtUnix), std::stoull(done.startedAtUnix));
}

TEST(ExportJobs, FailedJobShowsTheMessageAndNoProgress) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  auto s = test::selection({"WTF/Account/A/SavedVariables/x.lua"});
  // The file is never created, yet the expected message is about the format: the extension is
  // refused first. Start does not look at the picture, so it succeeds and the failure shows up in
  // the job.
  s.bannerPath = (inst.dir().path() / "gone.gif").string();
  ASSERT_TRUE(start_wow_export_profile(inst.checked(), s));
  auto jobs = wait_until_idle(inst.checked());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, JobState::failed);
  EXPECT_EQ(jobs[0].progressPercent, 0);
  EXPECT_FALSE(jobs[0].result);
  EXPECT_EQ(jobs[0].errorMessage, "Creating export failed: Not a supported picture format: " +
                                      (inst.dir().path() / "gone.gif").string());
}

TEST(ExportJobs, CancelUnknownJobIsMissing) {
  auto r = cancel_wow_export_job("export-1-999999");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ExportEngineErrorCode::exportJobMissing);
  EXPECT_EQ(r.error().message, "Export job was not found: export-1-999999");
}

TEST(ExportJobs, CancelOfAFinishedJobChangesNothing) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  auto job = start_wow_export_profile(inst.checked(),
                                      test::selection({"WTF/Account/A/SavedVariables/x.lua"}));
  ASSERT_TRUE(job);
  // Without this wait the cancel could reach a job that is still running and the test would depend
  // on timing.
  wait_until_idle(inst.checked());
  auto c = cancel_wow_export_job(job->jobId);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->state, JobState::completed);
  // The snapshot takes this from the job's control, so it shows that the flag was not raised for a
  // job already over.
  EXPECT_FALSE(c->cancelRequested);
}

// A game path that names no folder is refused by the command (its table
// test in the commands), before the engine is reached.
TEST(ExportJobs, StartChecksTheSelection) {
  Installation inst;
  // The refusal comes from start itself, before a job is registered, so there is nothing to wait
  // for.
  auto nothing = start_wow_export_profile(inst.checked(), test::selection({}, false));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(
      nothing.error().message,
      "Creating export failed: Select at least one AddOn, SavedVariables file, or settings scope.");
}

TEST(ExportJobs, KeepsTheTenNewestFinishedJobs) {
  Installation inst;
  auto s = test::selection({"WTF/Account/A/SavedVariables/x.lua"});
  s.bannerPath = "nope.gif";  // every run fails fast
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  std::vector<std::string> ids;
  // One run more than the registry keeps: after eleven, the first id must be gone and ten remain.
  for (int i = 0; i < 11; ++i) {
    auto job = start_wow_export_profile(inst.checked(), s);
    ASSERT_TRUE(job) << job.error().message;
    ids.push_back(job->jobId);
    // Needed before the next round, as a second start is refused while a job of the same
    // installation runs.
    wait_until_idle(inst.checked());
  }
  auto jobs = list_wow_export_jobs(inst.checked());
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 10u);
  // The list is newest first, so the last id started stands in front, even when several runs began
  // in the same second.
  EXPECT_EQ(jobs->front().jobId, ids.back());
  EXPECT_TRUE(
      std::none_of(jobs->begin(), jobs->end(), [&](auto& j) { return j.jobId == ids.front(); }));
}

}  // namespace
}  // namespace ondri::export_engine
