/*
 * Runs real backups through the job calls and checks what a caller sees: the job returned at once,
 * its recorded end, and the refusals. The tests start a job, then poll the list until that job has
 * left the running state, since the work happens on another thread. Jobs live in a registry shared
 * by all tests of the process, so each test lists by its own installation and compares job numbers
 * only with each other.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backup_engine/backup_engine.hpp"
#include "backup_engine/test_support.hpp"

namespace ondri::backup_engine {
namespace {

using test::Installation;

// The page's text, checked as the commands check it.
BackupResult<BackupJob> start_backup(const std::string& game, const BackupRequest& request) {
  return on_installation(game, [&](const auto& at) { return start_wow_backup(at, request); });
}
BackupResult<std::vector<BackupJob>> list_backup_jobs(const std::string& game) {
  return on_installation(game, [](const auto& at) { return list_wow_backup_jobs(at); });
}

// The digits after the last '-': "backup-1-999999" gives 999999.
std::uint64_t job_number(const std::string& id) {
  return std::stoull(id.substr(id.rfind('-') + 1));
}

// Polls every 10 ms, for up to two minutes. On a timeout it records a failure and returns an empty
// job, whose state is still running, so a caller's check of the end state fails as well.
BackupJob wait_for_end(const std::string& game, const std::string& id) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    auto jobs = list_backup_jobs(game);
    EXPECT_TRUE(jobs);
    for (const auto& j : *jobs)
      if (j.jobId == id && j.state != JobState::running) return j;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "job did not end";
  return {};
}

TEST(BackupJobs, RunsToCompletion) {
  Installation inst;
  inst.write("WTF/Config.wtf", "x");
  BackupRequest req;
  // This scope needs no Interface folder, which the test installation lacks.
  req.scope = BackupScope::wtf;
  auto job = start_backup(inst.game_path(), req);
  ASSERT_TRUE(job) << job.error().message;
  EXPECT_EQ(job->state, JobState::running);
  EXPECT_EQ(job->scope, "WTF");
  EXPECT_TRUE(job->jobId.starts_with("backup-" + job->startedAtUnix + "-"));
  EXPECT_FALSE(job->finishedAtUnix);
  auto done = wait_for_end(inst.game_path(), job->jobId);
  EXPECT_EQ(done.state, JobState::completed);
  ASSERT_TRUE(done.result);
  EXPECT_EQ(done.progressPercent, 100);
  // The output counter must end at the size of the finished archive.
  EXPECT_EQ(done.outputSizeBytes, done.result->sizeBytes);
  ASSERT_TRUE(done.finishedAtUnix);
  // Both times are whole seconds, so a quick backup starts and ends in the same one.
  EXPECT_GE(std::stoull(*done.finishedAtUnix), std::stoull(done.startedAtUnix));
  EXPECT_TRUE(std::filesystem::exists(done.result->backupPath));

  // Cancelling a finished job is no error and leaves its state as it was.
  auto cancelled_late = cancel_wow_backup_job(job->jobId);
  ASSERT_TRUE(cancelled_late);
  EXPECT_EQ(cancelled_late->state, JobState::completed);
}

TEST(BackupJobs, FailureIsRecorded) {
  Installation inst;
  BackupRequest req;  // full with Interface, which does not exist
  auto job = start_backup(inst.game_path(), req);
  // The start itself succeeds: the missing folder is found by the worker and shows up only in the
  // job.
  ASSERT_TRUE(job);
  auto done = wait_for_end(inst.game_path(), job->jobId);
  EXPECT_EQ(done.state, JobState::failed);
  EXPECT_EQ(done.errorMessage, "Missing required directory for backup in installation: " +
                                   (inst.game() / "Interface").string());
  EXPECT_FALSE(done.result);
}

TEST(BackupJobs, OneRunningBackupPerInstallationAndCancellation) {
  Installation inst;
  // Large enough that the backup is still copying when it is cancelled.
  std::string big(96 << 20, '\0');
  // Each 4 KiB block starts with the low byte of its index: offset 8192 gets 2, and block 256 is
  // back at 0.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
  inst.write("WTF/big.bin", big);
  // Same content in a second folder, to show that the limit of one running backup holds per
  // installation, not per process.
  Installation elsewhere;
  elsewhere.write("WTF/big.bin", big);
  BackupRequest req;
  req.scope = BackupScope::wtf;
  auto first = start_backup(inst.game_path(), req);
  ASSERT_TRUE(first);
  auto second = start_backup(inst.game_path(), req);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message,
            "Creating backup failed: A backup is already running for this installation.");
  // Another spelling of the same folder is the same installation.
  auto respelled = start_backup(inst.game_path() + "/", req);
  ASSERT_FALSE(respelled);
  EXPECT_EQ(respelled.error().message, second.error().message);
  auto listed = list_backup_jobs(inst.game_path() + "/");
  ASSERT_TRUE(listed);
  // The two refused starts left no record behind.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().jobId, first->jobId);
  auto other = start_backup(elsewhere.game_path(), req);
  ASSERT_TRUE(other) << other.error().message;
  // The refused starts took no job number.
  EXPECT_EQ(job_number(other->jobId), job_number(first->jobId) + 1);

  // The call only asks for the stop; the worker records the end later, hence the waits below.
  for (const auto& id : {first->jobId, other->jobId}) {
    auto c = cancel_wow_backup_job(id);
    ASSERT_TRUE(c);
  }
  auto a = wait_for_end(inst.game_path(), first->jobId);
  auto b = wait_for_end(elsewhere.game_path(), other->jobId);
  for (const auto& j : {a, b}) {
    EXPECT_EQ(j.state, JobState::cancelled);
    EXPECT_EQ(j.errorMessage, "Backup was stopped by user.");
    EXPECT_FALSE(j.result);
    EXPECT_LE(j.processedBytes, j.totalBytes);
    // Only a completed job may show 100.
    EXPECT_LT(j.progressPercent, 100);
  }
  EXPECT_TRUE(
      test::snapshot_tree(inst.backups() / "WTF").empty());  // a cancelled backup leaves no file
  // The cancelled job no longer counts as running, so the installation takes a new one.
  auto again = start_backup(inst.game_path(), req);
  ASSERT_TRUE(again);
  (void)cancel_wow_backup_job(again->jobId);
  // Either end will do here; the wait keeps the worker from outliving the test's installation.
  wait_for_end(inst.game_path(), again->jobId);
}

TEST(BackupJobs, UnknownJobsAndPaths) {
  Installation inst;
  auto missing = cancel_wow_backup_job("backup-1-999999");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, BackupEngineErrorCode::backupJobMissing);
  EXPECT_EQ(missing.error().message, "Backup job was not found: backup-1-999999");
  // An installation without jobs gives an empty list, while a folder that does not exist is
  // refused by the path check before any job is looked up.
  auto none = list_backup_jobs(inst.game_path());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(list_backup_jobs((inst.game() / "nope").string()).error().code,
            BackupEngineErrorCode::invalidInstallationPath);
}

TEST(BackupJobs, KeepsTheTenNewestFinished) {
  Installation inst;
  inst.write("WTF/Config.wtf", "x");
  BackupRequest req;
  req.scope = BackupScope::wtf;
  for (int i = 0; i < 12; ++i) {
    auto job = start_backup(inst.game_path(), req);
    ASSERT_TRUE(job) << job.error().message;
    // Needed before the next round, as a start is refused while the previous backup runs.
    wait_for_end(inst.game_path(), job->jobId);
  }
  auto jobs = list_backup_jobs(inst.game_path());
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->size(), 10u);
  // Newest second first; jobs of one second in the order they were started.
  for (std::size_t i = 1; i < jobs->size(); ++i) {
    // Jobs 4 and 5 started in second 100 and job 6 in second 101 are listed as 6, 4, 5.
    const auto& a = (*jobs)[i - 1];
    const auto& b = (*jobs)[i];
    const auto sa = std::stoull(a.startedAtUnix), sb = std::stoull(b.startedAtUnix);
    EXPECT_TRUE(sa > sb || (sa == sb && job_number(a.jobId) < job_number(b.jobId)))
        << a.jobId << " " << b.jobId;
  }
}

}  // namespace
}  // namespace ondri::backup_engine
