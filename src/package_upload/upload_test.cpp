#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "backup_engine/backup_engine.hpp"
#include "export_engine/package.hpp"
#include "package_upload/package_upload.hpp"
#include "package_upload/storage.hpp"
#include "standin/hostile_server.hpp"
#include "standin/transfer_fixture.hpp"
#include "support/hash/hash.hpp"

namespace ondri::package_upload {
namespace {

using namespace std::chrono_literals;
using ondri::testing::Answer;
using ondri::testing::read_all;
using ondri::testing::write_all;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Both texts are longer than the 4 bytes below which without_credentials leaves a secret in place,
// so the redaction test can search messages and the log for them whole.
constexpr const char* kToken = "eyJhbGciOiJIUzI1NiJ9.access-token-of-the-user";
constexpr const char* kAnonKey = "sb_publishable_anon-key-of-the-project";

class UploadTest : public ondri::testing::TransferFixture {
 protected:
  // The job registry outlives a test, and an upload still listed as running would make the next
  // start for its installation fail, so it is emptied first.
  UploadTest() { clear_upload_jobs_for_tests(); }
  ~UploadTest() override {
    // No worker of this test may outlive its folders.
    for (const auto& j : list()) (void)cancel_package_upload_job(j.jobId);
    // Cancelling does not by itself end a job whose body is fully sent, because that one goes on
    // waiting for the answer. Releasing the held requests lets the wait below finish.
    standin_.release();
    wait_all_finished();
    // Must follow the wait: with the jobs forgotten, list() would be empty, the wait would return
    // at once and workers could still be reading files of this test.
    clear_upload_jobs_for_tests();
  }

  // The result is dereferenced without a check, so the fixture's game folder has to be one for
  // which the exports folder can be worked out. The same holds for backups().
  fs::Path exports() const { return *export_engine::installation_exports_dir(at()); }
  fs::Path backups() const { return *backup_engine::installation_backups_dir(at()); }

  // Puts the file where a start for a package accepts it; the same file outside the exports folder
  // is refused. The folder is created here because a new installation need not have one.
  fs::Path package(const std::string& name, const std::string& content) const {
    const auto p = exports() / name;
    std::filesystem::create_directories(p.parent_path());
    write_all(p, content);
    return p;
  }

  // Builds a request that passes the checks as long as the object path does. The fields are filled
  // by position and four of them are strings, so swapping the key and the token would still
  // compile and would send them under each other's header.
  PackageUploadRequest request(std::string object_path,
                               PackageTarget target = PackageTarget::package) const {
    return {target, standin_.base_url(), kAnonKey, kToken, std::move(object_path)};
  }

  // Returns a snapshot by value: a record taken from it never changes, so code that waits for
  // progress has to call this again.
  std::vector<PackageUploadJob> list() const { return *list_package_upload_jobs(at()); }

  // An unknown id records a failure but does not stop the test. The empty record returned has the
  // default state, running, so wait_finished keeps polling instead of taking it for a finished
  // job.
  PackageUploadJob job(const std::string& id) const {
    for (const auto& j : list())
      if (j.jobId == id) return j;
    ADD_FAILURE() << "no job " << id;
    return {};
  }

  // Failed and cancelled count as finished too, so the caller checks which end it was.
  PackageUploadJob wait_finished(const std::string& id) {
    return wait_for([&] { return job(id); },
                    [](const PackageUploadJob& j) { return j.state != JobState::running; });
  }
  // Walks one snapshot of the list; a job started after the call began is not waited for.
  void wait_all_finished() {
    for (const auto& j : list()) wait_finished(j.jobId);
  }

  // Starts an upload and waits for its end. A refused start is reported as a failure and gives
  // back a default record, still marked running, so a later check for completed or failed does not
  // pass by accident.
  PackageUploadJob upload(const fs::Path& file, const PackageUploadRequest& r) {
    auto started = start_package_upload(at(), file.string(), r);
    EXPECT_TRUE(started) << started.error().message;
    if (!started) return {};
    return wait_finished(started->jobId);
  }
};

// The whole path of a good upload: the record at the start, the record at the end, the stored
// object and the request as it went over the wire.
TEST_F(UploadTest, SendsTheFileWithTheStorageHeadersInOrder) {
  const std::string content = "zip bytes of a package";
  const auto file = package("My UI.ondri", content);
  auto started = start_package_upload(at(), file.string(), request("user-1/profile/1.ondri"));
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_THAT(started->jobId, MatchesRegex("package-upload-[0-9]+-[0-9]+"));
  EXPECT_EQ(started->state, JobState::running);
  EXPECT_EQ(started->phase, UploadPhase::checking);
  EXPECT_EQ(started->fileName, "My UI.ondri");
  // The size is known from the start, before the hashing: 22 bytes of content give "22". A
  // progress display can rely on the total from the first record.
  EXPECT_EQ(started->totalBytes, std::to_string(content.size()));
  EXPECT_FALSE(started->finishedAtUnix);

  const auto done = wait_finished(started->jobId);
  EXPECT_EQ(done.state, JobState::completed);
  EXPECT_EQ(done.phase, UploadPhase::done);
  EXPECT_EQ(done.progressPercent, 100);
  EXPECT_EQ(done.processedBytes, done.totalBytes);
  EXPECT_TRUE(done.finishedAtUnix);
  ASSERT_TRUE(done.result);
  EXPECT_EQ(done.result->objectPath, "user-1/profile/1.ondri");
  EXPECT_EQ(done.result->sizeBytes, std::to_string(content.size()));
  EXPECT_EQ(done.result->sha256, hash::sha256_hex(content));

  auto stored = standin_.object(kPackageBucket, "user-1/profile/1.ondri");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->sha256, hash::sha256_hex(content));
  auto seen = standin_.requests();
  // Exactly one request: no probe goes ahead of the POST and nothing follows it.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/storage/v1/object/ondri-profile-packages/user-1/profile/1.ondri");
  // ElementsAre compares order as well as names. apikey comes before Authorization because
  // storage_headers builds them so, and Content-Length means the size is announced ahead of the
  // body.
  EXPECT_THAT(seen[0].header_names(), ElementsAre("Host", "User-Agent", "apikey", "Authorization",
                                                  "x-upsert", "Content-Type", "Content-Length"));
  EXPECT_EQ(seen[0].header("apikey"), kAnonKey);
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Bearer ") + kToken);
  // Asks the storage service to replace an object already stored under this path, so repeating an
  // upload is not refused as a duplicate.
  EXPECT_EQ(seen[0].header("x-upsert"), "true");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/zip");
  EXPECT_EQ(seen[0].header("User-Agent"), "Ondri-Desktop/0.1 (+https://ondri.app)");
}

// The target decides two things at once: the folder the file must lie in and the bucket it goes
// to. The object's name comes from the request and need not resemble the file's.
TEST_F(UploadTest, ARestorePointGoesToTheBackupsBucket) {
  const auto file = backups() / "ondri-backup-1700000000-full.zip";
  std::filesystem::create_directories(file.parent_path());
  write_all(file, "restore point bytes");
  const auto done = upload(file, request("user-1/1700000000000-a.zip", PackageTarget::backup));
  EXPECT_EQ(done.state, JobState::completed) << done.errorMessage.value_or("");
  EXPECT_TRUE(standin_.object(kBackupBucket, "user-1/1700000000000-a.zip"));
}

// Every refusal below has to come before a job is registered and before a byte is sent, which the
// two checks at the end confirm for all cases together.
TEST_F(UploadTest, RefusedStartsRegisterNothing) {
  const auto good = package("good.ondri", "x");
  const auto empty = package("empty.ondri", "");
  std::filesystem::create_directories(exports() / "folder.ondri");
  const auto outside = dir_.write("elsewhere/other.ondri", "x");
  // The link points to a package that would be accepted, so its refusal can only be due to its
  // being a link.
  std::filesystem::create_symlink(good, exports() / "link.ondri");
  const auto at_limit = exports() / "limit.ondri";
  // One byte over kMaxUploadBytes, 209715201 in all. A sparse file has this size without its
  // content being written to disk.
  ondri::testing::make_sparse_file(at_limit, kMaxUploadBytes + 1);
  std::filesystem::create_directories(backups());
  ondri::testing::make_sparse_file(backups() / "big.zip", kMaxUploadBytes + 1);

  struct Case {
    const char* name;
    fs::Path file;
    PackageUploadRequest request;
    PackageUploadErrorCode code;
    std::string message;
  };
  // The helpers start from a good request and change one field. The first fault found is the
  // answer, so a second fault could hide the one under test.
  auto with_token = [&](std::string token) {
    auto r = request("user/p.ondri");
    r.accessToken = std::move(token);
    return r;
  };
  auto with_base = [&](std::string base) {
    auto r = request("user/p.ondri");
    r.supabaseUrl = std::move(base);
    return r;
  };
  const std::string bad_path = "The upload target is not a valid storage path.";
  std::vector<Case> cases;
  // Samples of what is_valid_storage_object_path refuses. "user/./p" splits into a dot segment;
  // "\xc2\x85" is the control character U+0085 in UTF-8, which a look at single bytes below 0x20
  // would let through; three blanks trim to an empty path.
  for (const char* p : {"one-segment", "/user/p", "user/p/", "user//p", "user\\p", "user/./p",
                        "user/../p", "user/p\tq", "user/p\xc2\x85q", "", "   "})
    cases.push_back({p, good, request(p), PackageUploadErrorCode::invalidRequest, bad_path});
  // A token made of white space counts as signed out, although the string is not empty.
  cases.push_back({"blank token", good, with_token(" \t"), PackageUploadErrorCode::invalidRequest,
                   "You must be signed in to upload a package."});
  // Different reasons, one message: plain http to a host that is not loopback, a scheme that being
  // on loopback does not excuse, a text that is no address, and an https address refused for the
  // user name and password in it.
  for (const char* b : {"http://backend.example", "ftp://127.0.0.1", "not a url",
                        "https://user:pw@backend.example"})
    cases.push_back({b, good, with_base(b), PackageUploadErrorCode::invalidRequest,
                     "The backend address must be an https address."});
  cases.push_back({"outside the exports folder", outside, request("user/p.ondri"),
                   PackageUploadErrorCode::invalidRequest,
                   "Export archive is invalid: The export package is outside this installation's "
                   "export folder."});
  cases.push_back({"a folder", exports() / "folder.ondri", request("user/p.ondri"),
                   PackageUploadErrorCode::invalidRequest, "The selected path is not a file."});
  cases.push_back({"a link", exports() / "link.ondri", request("user/p.ondri"),
                   PackageUploadErrorCode::invalidRequest, "The selected path is not a file."});
  cases.push_back({"empty", empty, request("user/p.ondri"), PackageUploadErrorCode::invalidRequest,
                   "The file is empty."});
  // The figure in the message is rounded, so a file one byte too large reads "200 MB" against a
  // limit of "200 MB". The error code tells this apart from a bad request.
  cases.push_back({"one byte past 200 MiB", at_limit, request("user/p.ondri"),
                   PackageUploadErrorCode::packageTooLarge,
                   "This package is 200 MB. A published package may be up to 200 MB — export the "
                   "UI as a shared UI, which carries your settings without copying other people's "
                   "AddOns."});
  // The limit is the same for both targets, but the advice differs, because a restore point is
  // made smaller in another way than a package.
  cases.push_back({"a restore point past 200 MiB", backups() / "big.zip",
                   request("user/1-big.zip", PackageTarget::backup),
                   PackageUploadErrorCode::packageTooLarge,
                   "This restore point is 200 MB, and your account accepts up to 200 MB. Back up a "
                   "single account or character instead of the whole folder — most of the size is "
                   "data AddOns rebuild by themselves, not your settings."});
  // A start that is wrongly accepted ends the test here, since ASSERT_FALSE returns from it; the
  // trace names the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = start_package_upload(at(), c.file.string(), c.request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
  auto missing =
      start_package_upload(at(), (exports() / "missing.ondri").string(), request("user/p.ondri"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, PackageUploadErrorCode::invalidRequest);
  // start_package_upload takes an installation that is already checked, so a bad game folder can
  // only be tried on the check that comes before it. The request is good, which leaves the folder
  // as the first fault.
  auto bad_game = check_upload_start((dir_.path() / "no-game").string(), request("user/p.ondri"));
  ASSERT_FALSE(bad_game);
  EXPECT_THAT(bad_game.error().message,
              HasSubstr("The selected path is not a valid WoW installation directory"));
  EXPECT_TRUE(list().empty());
  EXPECT_TRUE(standin_.requests().empty());
}

// The other side of the boundary: the size limit is inclusive, so 209715200 bytes start a job
// where 209715201 do not.
TEST_F(UploadTest, AFileOfExactly200MiBIsAcceptedAndBlanksAroundThePathPassTheRule) {
  const auto file = exports() / "limit.ondri";
  ondri::testing::make_sparse_file(file, kMaxUploadBytes);
  auto r = request("  user/p.ondri ");
  r.supabaseUrl = "https://127.0.0.1:1";  // refused at once: nothing is stored anywhere
  auto started = start_package_upload(at(), file.string(), r);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(started->totalBytes, "209715200");
  const auto done = wait_finished(started->jobId);
  // The start succeeded and the job failed later, on connecting. That order shows that size and
  // path were accepted, without sending 200 MiB.
  EXPECT_EQ(done.state, JobState::failed);
  EXPECT_THAT(*done.errorMessage, HasSubstr("127.0.0.1"));
  // The phase is done for a failed job as well; the state tells success from failure.
  EXPECT_EQ(done.phase, UploadPhase::done);
}

// The limit of one running upload counts per installation, not for the whole process.
TEST_F(UploadTest, OneUploadPerInstallationAtATime) {
  const auto file = package("first.ondri", std::string(4 << 20, 'a'));
  const auto second = package("second.ondri", "b");
  auto started = start_package_upload(at(), file.string(), request("user/fault-hold/a.ondri"));
  ASSERT_TRUE(started);
  // Without this wait the first upload might still be hashing when its progress is read below, and
  // the checks for the sending phase and 100 per cent would depend on timing.
  ASSERT_TRUE(standin_.wait_for_held(1));
  auto refused = start_package_upload(at(), second.string(), request("user/b.ondri"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, PackageUploadErrorCode::invalidRequest);
  EXPECT_EQ(refused.error().message,
            "An upload is already running (first.ondri). Wait for it to finish.");
  // While the whole body is sent and the answer awaited: 100 per cent, still running.
  const auto waiting = job(started->jobId);
  EXPECT_EQ(waiting.state, JobState::running);
  EXPECT_EQ(waiting.phase, UploadPhase::sending);
  // The percentage counts bytes handed over, not the outcome, so 100 is no sign that a job has
  // ended.
  EXPECT_EQ(waiting.progressPercent, 100);

  // Another installation uploads meanwhile.
  const auto other_game = dir_.path() / "other-game";
  std::filesystem::create_directories(other_game);
  const auto other_file = *export_engine::installation_exports_dir(at(other_game)) / "o.ondri";
  std::filesystem::create_directories(other_file.parent_path());
  write_all(other_file, "other");
  auto other = start_package_upload(at(other_game), other_file.string(), request("user/o.ondri"));
  ASSERT_TRUE(other) << other.error().message;
  standin_.release();
  EXPECT_EQ(wait_finished(started->jobId).state, JobState::completed);
  // wait_finished looks through the fixture's own installation and would not find this job, so the
  // other installation's list is polled directly.
  const auto other_done = wait_for([&] { return *list_package_upload_jobs(at(other_game)); },
                                   [](const std::vector<PackageUploadJob>& l) {
                                     return l.size() == 1 && l[0].state != JobState::running;
                                   });
  EXPECT_EQ(other_done[0].state, JobState::completed);
}

// Eight threads start the same upload at once; checking for a running job and registering the new
// one must therefore be a single step, or two threads could both find the place free.
TEST_F(UploadTest, StartsThatRaceRegisterOneJob) {
  const auto file = package("p.ondri", "abc");
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // The held answer keeps the winner running until all eight have tried. A quick answer could
      // end it early and let a later thread start a second job rightfully.
      if (start_package_upload(at(), file.string(), request("user/fault-hold/p.ondri"))) ++started;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(list().size(), 1u);
  ASSERT_TRUE(standin_.wait_for_held(1));
  standin_.release();
}

// Two ways for a transfer to end without an object: the connection breaks, or the service points
// elsewhere. Both are failures of the job.
TEST_F(UploadTest, ADroppedConnectionOrARedirectFailsTheUpload) {
  const auto file = package("p.ondri", std::string(4 << 20, 'd'));
  const auto dropped = upload(file, request("user/fault-drop/p.ondri"));
  EXPECT_EQ(dropped.state, JobState::failed);
  EXPECT_FALSE(dropped.errorMessage.value_or("").empty());
  // Storage requests follow no redirect: the token stays with the storage service.
  standin_.script("POST", "/storage/v1/object/ondri-profile-packages/user/moved.ondri",
                  {Answer{.status = 302, .headers = {{"Location", standin_.url("/elsewhere")}}}});
  const auto moved = upload(file, request("user/moved.ondri"));
  EXPECT_EQ(moved.state, JobState::failed);
  EXPECT_THAT(moved.errorMessage.value_or(""),
              HasSubstr("Sending the package failed. The server answered 302 Found"));
  ASSERT_TRUE(standin_.wait_idle());
  for (const auto& r : standin_.requests()) EXPECT_NE(r.path, "/elsewhere");
  EXPECT_EQ(standin_.object_count(), 0u);
}

// Maps refusals to the texts of storage_upload_error_message. Over the limit is recognised by
// status 413 or by the body's text, 401 and 403 share one message, and any other refusal quotes
// the status and the body.
TEST_F(UploadTest, RefusingAnswersBecomeTheirMessages) {
  struct Case {
    const char* object_path;
    PackageTarget target;
    std::string message;
  };
  const std::string over =
      "it is over the upload limit. That limit belongs to the Supabase project";
  const Case cases[] = {
      {"user/fault-413/p.ondri", PackageTarget::package,
       "Your account did not accept this package: " + over},
      {"user/fault-entity/p.ondri", PackageTarget::package,
       "Your account did not accept this package: " + over},
      {"user/fault-403/p.zip", PackageTarget::backup,
       "Your account did not accept this restore point: the sign-in was refused. Sign out and back "
       "in, then try again."},
      {"user/fault-401/p.ondri", PackageTarget::package,
       "Your account did not accept this package: the sign-in was refused."},
      {"user/fault-500/p.ondri", PackageTarget::package,
       "Sending the package failed. The server answered 500 Internal Server Error: "
       "{\"statusCode\":\"500\",\"error\":\"scripted\",\"message\":\"a scripted answer\"}"},
  };
  std::filesystem::create_directories(backups());
  write_all(backups() / "r.zip", "restore point");
  const auto file = package("p.ondri", "package");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object_path);
    // The file has to match the target: a restore point is taken from the backups folder, and a
    // file from the other folder would be refused before anything is sent.
    const auto done = upload(c.target == PackageTarget::backup ? backups() / "r.zip" : file,
                             request(c.object_path, c.target));
    EXPECT_EQ(done.state, JobState::failed);
    EXPECT_THAT(done.errorMessage.value_or(""), HasSubstr(c.message));
  }
}

// A cancel is a request to the worker: the call returns while the job still runs, and the final
// state comes from the worker.
TEST_F(UploadTest, CancellingMidTransferLeavesNothingInStorage) {
  const auto file = package("big.ondri", std::string(24 << 20, 'z'));
  auto started = start_package_upload(at(), file.string(), request("user/fault-stall/p.ondri"));
  ASSERT_TRUE(started);
  ASSERT_TRUE(standin_.wait_for_held(1));
  auto cancelled = cancel_package_upload_job(started->jobId);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->state, JobState::running);  // until the worker notices
  const auto done = wait_finished(started->jobId);
  EXPECT_EQ(done.state, JobState::cancelled);
  EXPECT_EQ(done.errorMessage, "The upload was cancelled.");
  EXPECT_EQ(done.phase, UploadPhase::done);
  EXPECT_FALSE(done.result);
  // Some bytes had gone out, so the cancel hit the sending and not the hashing pass.
  EXPECT_NE(done.processedBytes, "0");
  standin_.release();
  ASSERT_TRUE(standin_.wait_idle());
  EXPECT_EQ(standin_.object_count(), 0u);
}

// Once the last byte is out, the service may store the object whatever the user does. Reporting
// "cancelled" then could leave an object nobody knows of, so an answer that arrives decides the
// outcome. If none arrives in time the cancel stands, as the "silent, then Stop" case shows.
TEST_F(UploadTest, ACancelAfterTheWholeBodyWasSentLosesToTheStoragesAnswer) {
  const std::string content(2 << 20, 'q');
  const auto file = package("p.ondri", content);
  auto started = start_package_upload(at(), file.string(), request("user/fault-hold/p.ondri"));
  ASSERT_TRUE(started);
  ASSERT_TRUE(standin_.wait_for_held(1));
  ASSERT_TRUE(cancel_package_upload_job(started->jobId));
  standin_.release();
  const auto done = wait_finished(started->jobId);
  EXPECT_EQ(done.state, JobState::completed) << done.errorMessage.value_or("");
  ASSERT_TRUE(done.result);
  EXPECT_EQ(done.result->sha256, hash::sha256_hex(content));
  EXPECT_TRUE(standin_.object(kPackageBucket, "user/fault-hold/p.ondri"));
}

// The hashing pass must look for a cancel while it reads, not just at its end.
TEST_F(UploadTest, CancellingWhileHashingEndsBeforeAnythingIsSent) {
  const auto file = exports() / "sparse.ondri";
  // At kReadBufferBytes, 131072, a file of this size takes 1600 reads, which gives the cancel time
  // to arrive during the hashing.
  ondri::testing::make_sparse_file(file, kMaxUploadBytes);
  // Should the cancel come late, the stalling path still keeps the upload from completing, so a
  // slow machine does not turn the result into completed.
  auto started = start_package_upload(at(), file.string(), request("user/fault-stall/p.ondri"));
  ASSERT_TRUE(started);
  ASSERT_TRUE(cancel_package_upload_job(started->jobId));
  const auto done = wait_finished(started->jobId);
  EXPECT_EQ(done.state, JobState::cancelled);
  EXPECT_EQ(done.errorMessage, "The upload was cancelled.");
  EXPECT_EQ(done.phase, UploadPhase::done);
  standin_.release();
  ASSERT_TRUE(standin_.wait_idle());
  EXPECT_EQ(standin_.object_count(), 0u);
}

// The digest is taken before the sending, so the file can change between the two passes. The
// sending pass has to notice this while the request is still incomplete, or the service would
// store bytes that do not match the reported digest.
TEST_F(UploadTest, AFileChangedAfterHashingFailsBeforeItsLastByteIsSent) {
  const std::uint64_t size = 48 << 20;
  const auto file = package("p.ondri", std::string(size, 'a'));
  standin_.script("POST", "/storage/v1/object/ondri-profile-packages/user/p.ondri",
                  {Answer{.pause_request_after = 1 << 20}});
  auto started = start_package_upload(at(), file.string(), request("user/p.ondri"));
  ASSERT_TRUE(started);
  ASSERT_TRUE(standin_.wait_for_held(1));
  // The checking pass is over; the body is held near its start.
  const auto sending =
      wait_for([&] { return job(started->jobId); },
               [](const PackageUploadJob& j) { return j.phase != UploadPhase::checking; });
  ASSERT_EQ(sending.phase, UploadPhase::sending);
  // Fewer than 40 of the 48 MiB have been processed, so the end of the file, which is changed
  // next, has not been sent yet.
  ASSERT_LT(std::stoull(sending.processedBytes), size - (8 << 20));
  {
    // Opening for reading and writing keeps the content; opening for writing alone would truncate
    // the file. The block closes the stream, and so flushes it, before the upload goes on.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Ten bytes overwrite the last ten, so the size stays the same and only a comparison of
    // content can reveal the change.
    f.seekp(static_cast<std::streamoff>(size - 10));
    f << "changed!!!";
  }
  standin_.release();
  const auto done = wait_finished(started->jobId);
  EXPECT_EQ(done.state, JobState::failed);
  EXPECT_THAT(done.errorMessage.value_or(""),
              HasSubstr("The file changed while it was being uploaded."));
  ASSERT_TRUE(standin_.wait_idle());
  EXPECT_FALSE(standin_.object(kPackageBucket, "user/p.ondri"));
}

// Three bytes are sent at once, which leaves the wait for the answer as the limit that runs out.
// The cap shortens it from 30 s to 300 ms, and the message reports the shortened value.
TEST_F(UploadTest, AHungAnswerEndsWithTheAnswerLimit) {
  http::set_limit_cap_for_tests(300ms);
  const auto file = package("p.ondri", "abc");
  const auto done = upload(file, request("user/fault-hold/p.ondri"));
  EXPECT_EQ(done.state, JobState::failed);
  EXPECT_EQ(done.errorMessage, "The server did not answer within 300 ms of the request.");
}

// A storage service that takes the whole file and then answers slowly, never,
// or without end: whether or not the user presses Stop, the job ends within a
// fixed time of the last byte sent, and reads no more than it needs.
TEST_F(UploadTest, AfterTheBodyAnAnswerThatDripsStallsOrNeverEndsEndsTheJobInTime) {
  ondri::testing::HostileServer hostile(dir_.path() / "hostile");
  // The hostile server has a certificate authority of its own; without this the connection would
  // fail before the behaviour under test.
  http::set_ca_file_for_tests(hostile.ca_file());
  http::set_limit_cap_for_tests(1s);  // the answer limit of 30 s, as 1 s
  // Announces 20 GiB. The status line is put in front of it in the cases, so a success and an
  // error share the same endless body.
  const std::string endless_head = "Content-Length: 21474836480\r\n\r\n";
  struct Case {
    const char* name;
    ondri::testing::HostileAnswer answer;
    bool stop;
    // A list, because in the last case Stop races with the end of the reading and either outcome
    // is right.
    std::vector<JobState> states;  // what the job may end as
    std::string message;           // part of its message
  };
  // One piece is as long as kMaxAnswerBodyBytes, 65536 bytes, so a single one already fills what
  // is read of a refusal.
  const std::string piece(64 * 1024, 'e');
  // A success is settled by its head: the body is not read, so even Stop leaves it completed. A
  // refusal is read until the body limit or the time limit, and what has come by then is quoted.
  // The dripping body would take 100000 times 100 ms, close to three hours, so there the time
  // limit ends the reading and the message holds the few "x" received.
  const Case cases[] = {
      {"silent",
       {.close = false},
       false,
       {JobState::failed},
       "The server did not answer within 1 second of the request."},
      {"silent, then Stop",
       {.close = false},
       true,
       {JobState::cancelled},
       "The upload was cancelled."},
      {"an error dripping a byte at a time",
       {.head = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100000\r\n\r\n",
        .piece = "x",
        .pause = 100ms,
        .repeat = 0},
       false,
       {JobState::failed},
       "Sending the package failed. The server answered 500 Internal Server Error: x"},
      {"an error dripping, then Stop",
       {.head = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100000\r\n\r\n",
        .piece = "x",
        .pause = 100ms,
        .repeat = 0},
       true,
       {JobState::cancelled},
       "The upload was cancelled."},
      {"success with an endless body",
       {.head = "HTTP/1.1 200 OK\r\n" + endless_head, .piece = piece, .repeat = 0},
       false,
       {JobState::completed},
       ""},
      {"success with an endless body, then Stop",
       {.head = "HTTP/1.1 200 OK\r\n" + endless_head, .piece = piece, .repeat = 0},
       true,
       {JobState::completed},
       ""},
      {"an error with an endless body",
       {.head = "HTTP/1.1 500 Internal Server Error\r\n" + endless_head,
        .piece = piece,
        .repeat = 0},
       false,
       {JobState::failed},
       "The server answered 500 Internal Server Error: eeee"},
      {"an error with an endless body, then Stop",
       {.head = "HTTP/1.1 500 Internal Server Error\r\n" + endless_head,
        .piece = piece,
        .repeat = 0},
       true,
       {JobState::failed, JobState::cancelled},
       ""},
  };
  const auto file = package("p.ondri", std::string(3 << 20, 'p'));
  // The server counts requests over all cases, so the number to wait for grows by one with each.
  std::size_t served = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hostile.answer(c.answer);
    auto r = request("user/p.ondri");
    r.supabaseUrl = hostile.base_url();
    auto started = start_package_upload(at(), file.string(), r);
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_TRUE(hostile.wait_for_requests(++served));
    // The clock starts when the request has reached the server, so the time spent hashing is left
    // out of the measurement.
    const auto sent_at = std::chrono::steady_clock::now();
    if (c.stop) {
      ASSERT_TRUE(cancel_package_upload_job(started->jobId));
    }
    const auto done = wait_finished(started->jobId);
    const auto took = std::chrono::steady_clock::now() - sent_at;
    EXPECT_THAT(c.states, ::testing::Contains(done.state));
    // Every answer here would last for hours: a bound well above the
    // second's limit shows that the limit ended the job.
    EXPECT_LT(took, 30s);
    if (done.state == JobState::completed) {
      ASSERT_TRUE(done.result);
      EXPECT_EQ(done.result->sizeBytes, std::to_string(3 << 20));
    } else {
      EXPECT_THAT(done.errorMessage.value_or(""), HasSubstr(c.message));
      // A quoted body is cut to a few hundred characters.
      EXPECT_LT(done.errorMessage.value_or("").size(), 500u);
    }
  }
  // Eight cases of 3145728 bytes make 25165824: each body arrived whole, and none was sent again
  // after a bad answer.
  EXPECT_EQ(hostile.body_bytes(), served * (3u << 20));
}

// The service's text ends up in a message and in the log. Its line breaks could pass for new log
// records and its escape sequences could steer a terminal, so both must be gone before it is used.
TEST_F(UploadTest, AnAnswerBodyCannotForgeLogLinesOrFloodTheMessage) {
  const std::string forged =
      "oops\n[2026-01-01][00:00:00][ondri_lib::package_upload][INFO] Upload "
      "package-upload-1-1 completed: 3 bytes\x1b[2J\x1b]0;owned\x07\r" +
      std::string(2000, 'z');
  standin_.script("POST", "/storage/v1/object/ondri-profile-packages/user/p.ondri",
                  {Answer{.status = 500, .body = forged}});
  const auto file = package("p.ondri", "abc");
  const auto done = upload(file, request("user/p.ondri"));
  ASSERT_EQ(done.state, JobState::failed);
  const std::string message = done.errorMessage.value_or("");
  // The line break after "oops" has become a single blank, which keeps the forged record in the
  // middle of a line.
  EXPECT_THAT(message, HasSubstr("500 Internal Server Error: oops [2026-01-01]"));
  // The body is cut after 300 characters, well inside the 2000 letters at its end.
  EXPECT_THAT(message, ::testing::EndsWith("zzz…"));
  EXPECT_EQ(message.find_first_of("\n\r\x1b\x07"), std::string::npos);
  EXPECT_LT(message.size(), 500u);
  const std::string log = log_text();
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find('\n', at)) != std::string::npos; ++at) ++lines;
  std::size_t starts = 0;
  // Counts line breaks that are followed by a new record. The first record has none before it and
  // the last break has none after it, so three records give three breaks and two matches, hence
  // the + 1 below.
  for (std::size_t at = 0; (at = log.find("\n[", at)) != std::string::npos; ++at) ++starts;
  EXPECT_EQ(starts + 1, lines) << log;  // every line is a record of its own
  EXPECT_THAT(log, Not(HasSubstr("\n[2026-01-01][00:00:00]")));
}

// Tests the limits on http::fetch itself, without a job. The bucket "b" is merely part of the
// scripted address.
TEST(SlowPeer, AnUploadLongerThanEveryLimitSucceedsWhileBytesMove) {
  // Every limit at 1.5 s, and a peer that takes several times that to read
  // the body without ever stalling: the limit on the whole grows with the
  // bytes moved.
  // The limit leaves room for a peer thread that a loaded machine schedules
  // late (300 ms did not): only a pause of the whole limit is a stall.
  ondri::testing::TempDir dir;
  ondri::testing::StorageStandin standin({.folder = dir / "ca", .tight_buffers = true});
  http::set_ca_file_for_tests(standin.ca_file());
  constexpr auto kCap = std::chrono::milliseconds(1500);
  http::set_limit_cap_for_tests(kCap);
  standin.script("POST", "/storage/v1/object/b/user/slow.ondri",
                 {Answer{.read_pace = std::chrono::milliseconds(50)}});
  http::Request r(http::BodyCap{kMaxAnswerBodyBytes});
  r.method = http::Method::post;
  r.url = standin.url("/storage/v1/object/b/user/slow.ondri");
  r.limits = kUploadLimits;
  const std::string body(6 << 20, 's');
  r.body = body;
  const auto started = std::chrono::steady_clock::now();
  auto res = http::fetch(r);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->head.status, 200);
  // More than 3 s against limits of 1.5 s: the transfer really outlived them. Without this check a
  // fast run would pass and prove nothing.
  EXPECT_GT(std::chrono::steady_clock::now() - started, 2 * kCap);
  // The cap and the certificate file are process-wide settings and this test has no fixture, so it
  // resets them for the tests that follow.
  http::set_limit_cap_for_tests(std::nullopt);
  http::set_ca_file_for_tests(std::nullopt);
}

// Pins the real values. Tests that shorten the limits with a cap would pass with other constants
// too.
TEST_F(UploadTest, TheLimitsAreThirtySecondsToConnectAndWithoutProgress) {
  EXPECT_EQ(kUploadLimits.connect, 30s);
  EXPECT_EQ(kUploadLimits.stall, 30s);
  EXPECT_EQ(kUploadLimits.answer, 30s);
  EXPECT_EQ(kUploadLimits.total, http::kLargeTransferFloor);
  EXPECT_EQ(kUploadLimits.slowest_rate, http::kSlowestReasonableRate);
  EXPECT_EQ(kStorageLimits.total, 60s);
  // With no connect limit of its own, a connection attempt counts against the 60 s for the whole
  // request.
  EXPECT_FALSE(kStorageLimits.connect);
}

// Finished jobs stay listed for the page to read, but only the ten newest, so the list cannot grow
// without bound.
TEST_F(UploadTest, KeepsTenFinishedJobsAndAnswersCancelsOfFinishedOrUnknownJobs) {
  const auto file = package("p.ondri", "abc");
  auto r = request("user/p.ondri");
  r.supabaseUrl = "https://127.0.0.1:1";
  std::vector<std::string> ids;
  // upload() waits for each job to end, which the rule of one running upload per installation
  // requires. The unreachable address makes them fail without any storage.
  for (int i = 0; i < 12; ++i) ids.push_back(upload(file, r).jobId);
  const auto jobs = list();
  ASSERT_EQ(jobs.size(), 10u);
  std::vector<std::string> kept;
  for (const auto& j : jobs) {
    kept.push_back(j.jobId);
    EXPECT_EQ(j.state, JobState::failed);
    EXPECT_EQ(j.phase, UploadPhase::done);
  }
  // The ten newest, newest second first (jobs of one second in the order started).
  for (std::size_t i = 1; i < jobs.size(); ++i)
    EXPECT_GE(std::stoull(jobs[i - 1].startedAtUnix), std::stoull(jobs[i].startedAtUnix));
  std::sort(kept.begin(), kept.end());
  // Of twelve jobs the first two must have been dropped. Both lists are sorted as text, which need
  // not be the order of starting but is the same for both, so equality compares them as sets.
  std::vector<std::string> newest(ids.begin() + 2, ids.end());
  std::sort(newest.begin(), newest.end());
  EXPECT_EQ(kept, newest);
  // Cancelling a finished job is no error: the record comes back with its state unchanged, so a
  // Stop pressed a moment too late does no harm.
  auto finished = cancel_package_upload_job(ids.back());
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->state, JobState::failed);
  auto unknown = cancel_package_upload_job("package-upload-1-999");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, PackageUploadErrorCode::jobMissing);
  EXPECT_EQ(unknown.error().message, "No upload with the id package-upload-1-999 is known.");
  // Another folder has an empty list, not an error, even while this installation has ten jobs.
  EXPECT_TRUE(list_package_upload_jobs(at(dir_.path()))->empty());
}

TEST_F(UploadTest, NoTokenOrKeyInErrorsOrTheLog) {
  // A service that echoes the request's credentials in its refusal.
  standin_.script(
      "POST", "/storage/v1/object/ondri-profile-packages/user/p.ondri",
      {Answer{.status = 400, .body = std::string("bad token ") + kToken + " for key " + kAnonKey}});
  const auto file = package("p.ondri", "abc");
  // Status 400 is one whose message quotes the body, so the echoed credentials would reach the
  // user and the log if without_credentials did not replace them with "[redacted]".
  const auto done = upload(file, request("user/p.ondri"));
  EXPECT_EQ(done.state, JobState::failed);
  auto refused = start_package_upload(at(), file.string(), [&] {
    auto r = request("user/p.ondri");
    // The address is refused for its plain http, and the token in its query shows whether the
    // refusal quotes the address.
    r.supabaseUrl = std::string("http://backend.example/?") + kToken;
    return r;
  }());
  ASSERT_FALSE(refused);
  const std::string log = log_text();
  // Shows that the log does cover this job; otherwise an empty log would satisfy the checks below.
  EXPECT_THAT(log, HasSubstr(done.jobId));
  for (const std::string& text : {done.errorMessage.value_or(""), refused.error().message, log}) {
    EXPECT_THAT(text, Not(HasSubstr(kToken)));
    EXPECT_THAT(text, Not(HasSubstr(kAnonKey)));
  }
}

// Fixture of the removal tests. A removal is a single call that waits for its answer and leaves no
// job, so there is nothing to clear or wait for.
class DeleteObjectTest : public ondri::testing::TransferFixture {
 protected:
  PackageUploadRequest request(std::string object_path) const {
    return {PackageTarget::package, standin_.base_url(), kAnonKey, kToken, std::move(object_path)};
  }
};

// An object that is already gone counts as removed, so a removal can be repeated. Other refusals
// give the status and a fixed text, without quoting the body.
TEST_F(DeleteObjectTest, AnswersOfTheStorageService) {
  standin_.put_object(std::string(kPackageBucket), "user/p.ondri", "x");
  struct Case {
    const char* path;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"user/p.ondri", std::nullopt},
      {"user/gone.ondri", std::nullopt},  // 404: already gone
      {"user/fault-500/p.ondri",
       "500 Internal Server Error: the uploaded file could not be removed."},
      {"user/fault-403/p.ondri", "403 Forbidden: the uploaded file could not be removed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = delete_package_object(request(c.path));
    if (!c.error) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, PackageUploadErrorCode::uploadFailed);
      EXPECT_EQ(r.error().message, *c.error);
    }
  }
  EXPECT_FALSE(standin_.object(kPackageBucket, "user/p.ondri"));
  auto seen = standin_.requests();
  // One request for each of the four cases, so a refused removal is not tried again.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "DELETE");
  EXPECT_THAT(seen[0].header_names(), ElementsAre("Host", "User-Agent", "apikey", "Authorization"));
}

// The local checks come before the network, and the error code keeps them apart: invalidRequest
// for an address that is not allowed, uploadFailed for one that is allowed but cannot be reached.
TEST_F(DeleteObjectTest, RefusesBadPathsAndInsecureBasesBeforeSending) {
  auto bad = delete_package_object(request("single"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "The upload target is not a valid storage path.");
  auto r = request("user/p.ondri");
  r.supabaseUrl = "http://backend.example";
  auto insecure = delete_package_object(r);
  ASSERT_FALSE(insecure);
  EXPECT_EQ(insecure.error().code, PackageUploadErrorCode::invalidRequest);
  EXPECT_TRUE(standin_.requests().empty());
  r.supabaseUrl = "https://127.0.0.1:1";
  auto unreachable = delete_package_object(r);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().code, PackageUploadErrorCode::uploadFailed);
}

// Covers the rule and the address builders together, since the builders do not check a path
// themselves.
TEST(StorageRequests, AddressesAndTheObjectPathRule) {
  EXPECT_EQ(storage_object_url("https://x.supabase.co//  ", "b", "//a/b.ondri"),
            "https://x.supabase.co/storage/v1/object/b/a/b.ondri");
  EXPECT_EQ(storage_public_url(" https://x.supabase.co/", "ondri-avatars", "/u/avatar-1.png"),
            "https://x.supabase.co/storage/v1/object/public/ondri-avatars/u/avatar-1.png");
  // The rule trims; the address keeps the path as given.
  EXPECT_TRUE(is_valid_storage_object_path(" user/p.ondri "));
  EXPECT_EQ(storage_object_url("https://h", "b", " user/p "),
            "https://h/storage/v1/object/b/ user/p ");
  // Blanks inside a name and letters outside ASCII are allowed. "ü" is two bytes but counts as one
  // character towards the limit of 300.
  EXPECT_TRUE(is_valid_storage_object_path("user/sub/ü p.ondri"));
  // Plain http passes here because the host is loopback; the port makes no difference.
  EXPECT_TRUE(is_allowed_storage_base("http://127.0.0.1:54321"));
  EXPECT_TRUE(is_allowed_storage_base("https://x.supabase.co/"));
  EXPECT_FALSE(is_allowed_storage_base("http://x.supabase.co"));
  // A query or a fragment would make the address name something else.
  for (const char* path : {"user/p.ondri?x=1", "user/p#frag", "user/?/p.ondri", "u/../../rest/v1/x",
                           "user/./p", "user/p\x7f"})
    EXPECT_FALSE(is_valid_storage_object_path(path)) << path;
}

TEST(StorageRequests, QuotedBodiesAreOneLineAndCut) {
  // Leading blanks vanish because nothing has been kept yet, the run after "a" becomes one blank,
  // and the escape character becomes the blank before "[1m". The blanks at the end are dropped
  // because one is written only when another character follows.
  EXPECT_EQ(quoted_body("  a\n\n b\tc\x1b[1m\r\n"), "a b c [1m");
  EXPECT_EQ(quoted_body("\xc2\x85x\xc2\x9by"), "x y");
  // Exactly 300 characters stay whole; the 301st causes the cut and the "…".
  EXPECT_EQ(quoted_body(std::string(kQuotedBodyChars, 'a')), std::string(kQuotedBodyChars, 'a'));
  EXPECT_EQ(quoted_body(std::string(kQuotedBodyChars + 1, 'a')),
            std::string(kQuotedBodyChars, 'a') + "…");
  // Characters, not bytes, and never half of one.
  const std::string wide = quoted_body(std::string(1000, ' ') + [] {
    std::string s;
    for (int i = 0; i < 400; ++i) s += "é";
    return s;
  }());
  // The 1000 leading blanks use up none of the limit. Of 400 two-byte letters 300 remain, 600
  // bytes, and the "…" adds 3, which makes 603; a cut counted in bytes would have kept half as
  // many letters.
  EXPECT_EQ(wide.size(), kQuotedBodyChars * 2 + std::string("…").size());
}

}  // namespace
}  // namespace ondri::package_upload
