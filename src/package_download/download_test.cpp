/*
 * Runs package and restore-point downloads against a local https server and checks the job's
 * state, its messages and what is left on disk. A test usually tells the server how to answer a
 * path, starts a download with one of the fixture's requests, then polls the job list until the
 * job has left the running state. Held answers keep a download in flight while a test looks at it.
 * The job registry is process-wide, so the fixture empties it before and after a test; a test that
 * lowers the size ceiling puts it back itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "backup_engine/backup_engine.hpp"
#include "export_engine/package.hpp"
#include "package_download/package_download.hpp"
#include "standin/hostile_server.hpp"
#include "standin/transfer_fixture.hpp"
#include "support/hash/hash.hpp"
#include "support/zip/zip.hpp"

namespace ondri::package_download {
namespace {

using namespace std::chrono_literals;
using ondri::testing::Answer;
using ondri::testing::pattern_sha256;
using ondri::testing::read_all;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Builds the requests and reads back jobs and folders for one installation. Jobs are looked up
// through the public list, so a test sees the same snapshots as a caller of the module.
class DownloadTest : public ondri::testing::TransferFixture {
 protected:
  DownloadTest() { clear_download_jobs_for_tests(); }
  // The order matters, because workers are detached and still use the server and the folders. Jobs
  // are cancelled first, then held answers are let go, then the end of each job is awaited, and
  // only then is the registry emptied. Clearing earlier would lose the ids needed for the waiting.
  ~DownloadTest() override {
    for (const auto& j : list()) (void)cancel_package_download_job(j.jobId);
    standin_.release();
    for (const auto& j : list()) wait_finished(j.jobId);
    clear_download_jobs_for_tests();
  }

  // Both folders are dereferenced without a check: the fixture's own installation is expected to
  // have them resolved.
  fs::Path exports() const { return *export_engine::installation_exports_dir(at()); }
  fs::Path backups() const { return *backup_engine::installation_backups_dir(at()); }

  // A shared UI's request names its checksum: the generated file's, for an
  // address of one ("/files/gen/{size}"), else one no download matches.
  PackageDownloadRequest package(std::string url, std::string name = "My Cool UI!",
                                 std::string version = "1.2.0") const {
    std::string sha(64, 'a');
    // The size starts 11 characters after the match, the length of "/files/gen/", and std::stoull
    // stops at the first character that is no digit. "/files/gen/3145739?sig=abc" therefore gives
    // the checksum of 3145739 bytes.
    if (auto at = url.rfind("/files/gen/"); at != std::string::npos)
      sha = ondri::testing::pattern_sha256(std::stoull(url.substr(at + 11)));
    return {PackageTarget::package, std::move(url), std::move(name), std::move(version), {}, sha};
  }
  // No checksum is named, which a restore point may leave out. The profile name "Fallback" comes
  // into the file name only when `file` is empty.
  PackageDownloadRequest restore_point(std::string url, std::optional<std::string> file) const {
    return {PackageTarget::backup, std::move(url), "Fallback", "", std::move(file), {}};
  }

  std::vector<PackageDownloadJob> list() const { return *list_package_download_jobs(at()); }
  // An id that is not listed fails the test but does not stop it; the caller goes on with a
  // default job.
  PackageDownloadJob job(const std::string& id) const {
    for (const auto& j : list())
      if (j.jobId == id) return j;
    ADD_FAILURE() << "no job " << id;
    return {};
  }
  // Polls the list until the job is no longer running, whichever way it ended; the caller checks
  // how.
  PackageDownloadJob wait_finished(const std::string& id) {
    return wait_for([&] { return job(id); },
                    [](const PackageDownloadJob& j) { return j.state != JobState::running; });
  }
  // Starts and waits in one step. A refused start is recorded as a failure and gives an empty job,
  // so the caller's later checks run on without touching an error.
  PackageDownloadJob download(const PackageDownloadRequest& r) {
    auto started = start_package_download(at(), r);
    EXPECT_TRUE(started) << started.error().message;
    if (!started) return {};
    return wait_finished(started->jobId);
  }
  // A real restore point of another installation, as the backup engine
  // writes one, copied out of that installation's backups folder.
  fs::Path restore_point_file() const {
    const auto source = dir_.path() / "source";
    // The source holds settings alone, which is why the request below leaves the interface folder
    // out. The 20000 bytes give the archive an entry of some length.
    dir_.write("source/WTF/Config.wtf", "SET a \"1\"\n");
    dir_.write("source/WTF/Account/ACC/bindings-cache.wtf", std::string(20000, 'b'));
    backup_engine::BackupRequest request;
    request.includeInterface = false;
    auto entry = backup_engine::create_wow_backup(at(source), request);
    EXPECT_TRUE(entry) << entry.error().message;
    const auto copy = dir_.path() / "restore-point.zip";
    std::filesystem::copy_file(entry->backupPath, copy);
    return copy;
  }
  // Every file of a folder (none when it does not exist).
  static std::vector<std::string> files_in(const fs::Path& dir) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      out.push_back(e.path().filename().string());
    // A directory iterator has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(DownloadTest, FetchesAPackageIntoTheExportsFolder) {
  // 3145739 bytes: an odd size, so a buffer of even length cannot divide it and the last piece is
  // a partial one.
  constexpr std::uint64_t kSize = 3 * 1024 * 1024 + 11;
  auto started = start_package_download(
      at(), package(standin_.url("/files/gen/" + std::to_string(kSize) + "?sig=abc")));
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_THAT(started->jobId, MatchesRegex("package-download-[0-9]+-[0-9]+"));
  EXPECT_EQ(started->fileName, "My-Cool-UI-1.2.0.ondri");
  EXPECT_EQ(started->state, JobState::running);
  // The answer is a snapshot taken before the worker is started, so the total is still "0" however
  // quickly the server replies.
  EXPECT_EQ(started->totalBytes, "0");
  EXPECT_FALSE(started->finishedAtUnix);
  const auto done = wait_finished(started->jobId);
  ASSERT_EQ(done.state, JobState::completed) << done.errorMessage.value_or("");
  EXPECT_EQ(done.progressPercent, 100);
  EXPECT_EQ(done.processedBytes, std::to_string(kSize));
  EXPECT_EQ(done.totalBytes, std::to_string(kSize));
  ASSERT_TRUE(done.result);
  EXPECT_EQ(done.result->packagePath, (exports() / "My-Cool-UI-1.2.0.ondri").string());
  EXPECT_EQ(done.result->fileName, "My-Cool-UI-1.2.0.ondri");
  EXPECT_EQ(done.result->sizeBytes, std::to_string(kSize));
  EXPECT_EQ(done.result->sha256, pattern_sha256(kSize));
  EXPECT_EQ(hash::sha256_hex(read_all(exports() / "My-Cool-UI-1.2.0.ondri")),
            pattern_sha256(kSize));
  // One name in the folder also shows that the ".part" file has gone.
  EXPECT_THAT(files_in(exports()), ElementsAre("My-Cool-UI-1.2.0.ondri"));
  auto seen = standin_.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The query with the signature went to the server, but no header beyond these two was sent
  // along.
  EXPECT_THAT(seen[0].header_names(), ElementsAre("Host", "User-Agent"));
}

TEST_F(DownloadTest, ARestorePointKeepsItsNameAndIsWrittenUnderAPartialName) {
  // The server stops after 64 bytes, which keeps the partial file on disk long enough to be looked
  // at.
  standin_.serve("/rp", Answer{.file = restore_point_file(), .hold_after = 64});
  auto started = start_package_download(at(), restore_point(standin_.url("/rp"), "Backup.ZIP"));
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(started->fileName, "Backup.ZIP");
  ASSERT_TRUE(standin_.wait_for_held(1));
  wait_for([&] { return files_in(backups()); },
           [](const std::vector<std::string>& f) {
             // The partial name is built with a lower-case extension, so "Backup.ZIP" is written
             // as "Backup.zip.part", while the finished file has the requested spelling.
             return f == std::vector<std::string>{"Backup.zip.part"};
           });
  standin_.release();
  const auto done = wait_finished(started->jobId);
  EXPECT_EQ(done.state, JobState::completed) << done.errorMessage.value_or("");
  EXPECT_THAT(files_in(backups()), ElementsAre("Backup.ZIP"));
}

// Whatever a signed link leads to is kept only once it reads as a restore
// point, as a restore would read it; anything else is deleted.
TEST_F(DownloadTest, AFileThatIsNotARestorePointIsNotKept) {
  const std::string good = read_all(restore_point_file());
  std::string flipped = good;
  // A byte of the first entry's data: its CRC no longer matches.
  flipped[good.find("SET a") != std::string::npos ? good.find("SET a") : 60] ^= 0x20;
  // A zip archive has its directory at the end, so the first half alone cannot be opened as one.
  std::string cut = good.substr(0, good.size() / 2);
  ondri::testing::TempDir zips;
  {
    // A well-formed zip archive without the restore point's manifest.
    auto w = zip::Writer::create(zips.path() / "plain.zip");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add_bytes("WTF/Config.wtf", "SET a \"1\"\n"));
    // Finishing writes the archive's directory; without it this case would fail as a broken
    // archive and not for its lacking manifest.
    ASSERT_TRUE(w->finish());
  }
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"an answer of a local service", "{\"secret\":\"local-admin\"}"},
      {"a zip archive without a manifest", read_all(zips.path() / "plain.zip")},
      {"a restore point with a damaged entry", flipped},
      {"half a restore point", cut},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/not-rp/" + std::to_string(n++);
    standin_.serve(path, Answer{.body = c.body});
    // The cases share one file name, so a file kept by an earlier case would show up in the folder
    // check of this one.
    const auto done = download(restore_point(standin_.url(path), "Backup.zip"));
    EXPECT_EQ(done.state, JobState::failed);
    EXPECT_THAT(
        done.errorMessage.value_or(""),
        ::testing::StartsWith("The downloaded file is not a restore point, so it was not kept: "));
    EXPECT_THAT(files_in(backups()), ::testing::IsEmpty());
  }
  // The undamaged bytes go through the same steps and are kept, so the refusals above came from
  // the content and not from the way it was served. It also shows that failed jobs do not block a
  // later start.
  standin_.serve("/rp", Answer{.body = good});
  EXPECT_EQ(download(restore_point(standin_.url("/rp"), "Backup.zip")).state, JobState::completed);
  EXPECT_THAT(files_in(backups()), ElementsAre("Backup.zip"));
}

// A signed link that redirects to another service of the player's own
// machine: that service is never asked, and nothing is kept.
TEST_F(DownloadTest, ARedirectToAnotherLocalPortIsRefused) {
  ondri::testing::HostileServer local_service(dir_.path() / "local");
  local_service.answer({.head = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret"});
  const auto both = dir_.path() / "both.pem";
  // Both servers' certificates go into one file, so the second server would pass the certificate
  // check. The refusal then has to come from the redirect rule.
  ondri::testing::write_all(both, read_all(standin_.ca_file()) + read_all(local_service.ca_file()));
  http::set_ca_file_for_tests(both);
  standin_.serve(
      "/signed",
      Answer{.status = 302, .headers = {{"Location", local_service.url("/local-admin/secret")}}});
  // The package request names a checksum of 64 times "a", as the address holds no generated size;
  // the redirect is refused before that checksum is compared.
  for (const auto target : {PackageTarget::backup, PackageTarget::package}) {
    auto r = target == PackageTarget::backup ? restore_point(standin_.url("/signed"), "Backup.zip")
                                             : package(standin_.url("/signed"));
    const auto done = download(r);
    EXPECT_EQ(done.state, JobState::failed);
    EXPECT_EQ(done.errorMessage.value_or(""),
              "The server redirected to a local or private network address, which is refused.");
  }
  // The count covers both targets: the refusal comes before a request is sent, not after an answer
  // is read.
  EXPECT_EQ(local_service.requests(), 0u);
  EXPECT_THAT(files_in(backups()), ::testing::IsEmpty());
  EXPECT_THAT(files_in(exports()), ::testing::IsEmpty());
}

TEST_F(DownloadTest, LocalFileNames) {
  struct Case {
    bool restore_point;
    const char* first;
    const char* second;
    std::string expected;
  };
  // A shared UI's name is made from profile name and version, a restore point's from its file
  // name. Runs of other characters become one dash or fall away at the ends, so "../../etc/passwd"
  // turns into "etc-passwd.zip" and cannot leave its folder. An extension already there is kept in
  // its own spelling. The literal with the two escaped bytes is split because "b" and "e" are hex
  // digits and would be read as part of the escape.
  const Case cases[] = {
      {false, "My Cool UI!", "1.2.0", "My-Cool-UI-1.2.0.ondri"},
      {false,
       "\xc3\x9c"
       "ber",
       "", "ber.ondri"},
      {false, "!!!", "", "shared-ui.ondri"},
      {false, "", "", "shared-ui.ondri"},
      {false, "  UI.ONDRI ", "", "UI.ONDRI"},
      {true, "", "", "restore-point.zip"},
      {true, "ondri-backup-1700000000-full.zip", "", "ondri-backup-1700000000-full.zip"},
      {true, "Backup.ZIP", "", "Backup.ZIP"},
      {true, "Backup.tar", "", "Backup.tar.zip"},
      {true, "a..b", "", "a.b.zip"},
      {true, "../../etc/passwd", "", "etc-passwd.zip"},
  };
  const std::string hundred(100, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(download_file_name(c.restore_point, c.first, c.second), c.expected);
  }
  // The stem is cut to 80 characters and the extension added afterwards, 84 in all.
  EXPECT_EQ(download_file_name(true, hundred, ""), std::string(80, 'x') + ".zip");
  // Two blanks inside become one dash, and the blanks, dashes and dot at the ends are dropped.
  EXPECT_EQ(sanitize_file_name_part(" -a  b-. "), "a-b");
}

// Goes through the two steps a start consists of, the check of link and installation and then the
// start itself, and expects one of them to refuse.
TEST_F(DownloadTest, RefusedStartsRegisterNothing) {
  struct Case {
    const char* name;
    std::string game;
    PackageDownloadRequest request;
    PackageDownloadErrorCode code;
    std::string message;
  };
  const std::string insecure = "The download link is not a secure address.";
  auto with_sha = [&](std::string sha) {
    auto r = package(standin_.url("/x"));
    r.sha256 = std::move(sha);
    return r;
  };
  // The address has a generated size, so the request would be complete but for the checksum that
  // is taken out here.
  auto without_sha = [&] {
    auto r = package(standin_.url("/files/gen/10"));
    r.sha256.reset();
    return r;
  };
  const Case cases[] = {
      {"http", game_path(), package("http://127.0.0.1/x"), PackageDownloadErrorCode::invalidRequest,
       insecure},
      {"capitals", game_path(), package("HTTPS://127.0.0.1/x"),
       PackageDownloadErrorCode::invalidRequest, insecure},
      {"scheme cut short", game_path(), package("https:/x"),
       PackageDownloadErrorCode::invalidRequest, insecure},
      {"empty", game_path(), package("   "), PackageDownloadErrorCode::invalidRequest, insecure},
      {"no installation", (dir_.path() / "missing").string(), package(standin_.url("/x")),
       PackageDownloadErrorCode::invalidRequest,
       "The selected path is not a valid WoW installation directory: " +
           (dir_.path() / "missing").string()},
      {"checksum", game_path(), with_sha("abc"), PackageDownloadErrorCode::invalidRequest,
       "The expected checksum is not a SHA-256 value."},
      {"no checksum", game_path(), without_sha(), PackageDownloadErrorCode::invalidRequest,
       "This release names no checksum, so it cannot be installed safely. Ask its author to "
       "publish it again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto at = check_download_start(c.game, c.request);
    // The start runs only with an installation that passed; otherwise the first error is carried
    // over, so both steps are judged by the same lines below.
    auto r = at ? start_package_download(*at, c.request)
                : DownloadResult<PackageDownloadJob>(std::unexpected(at.error()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
  // A refusal comes before the job is registered and before anything is sent, so neither the list
  // nor the server has seen these requests.
  EXPECT_TRUE(list().empty());
  EXPECT_TRUE(standin_.requests().empty());
}

// The link is trimmed at both ends before it is checked and used, so the newline after it does no
// harm either.
TEST_F(DownloadTest, LeadingBlanksBeforeTheLinkAreAccepted) {
  const auto done = download(package("  " + standin_.url("/files/gen/10") + "\n"));
  EXPECT_EQ(done.state, JobState::completed) << done.errorMessage.value_or("");
}

TEST_F(DownloadTest, OneDownloadPerInstallationWhateverTheTarget) {
  standin_.serve("/held", Answer{.hold_head = true});
  auto held = package(standin_.url("/held"));
  held.sha256 = hash::sha256_hex("");  // the held answer's empty body
  auto first = start_package_download(at(), held);
  ASSERT_TRUE(first);
  ASSERT_TRUE(standin_.wait_for_held(1));
  // The second request has another target and another folder, yet it is refused: the running check
  // looks at the installation's jobs and not at what they fetch.
  auto second = start_package_download(at(), restore_point(standin_.url("/held"), "r.zip"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, PackageDownloadErrorCode::invalidRequest);
  EXPECT_EQ(second.error().message,
            "A download is already running (" + first->jobId + "). Wait for it to finish.");
  const auto other_game = dir_.path() / "other";
  std::filesystem::create_directories(other_game);
  // The first download is still held at this point, so completing this one shows that
  // installations do not wait for each other.
  auto other = start_package_download(at(other_game), package(standin_.url("/files/gen/5")));
  ASSERT_TRUE(other) << other.error().message;
  wait_for([&] { return *list_package_download_jobs(at(other_game)); },
           [](const std::vector<PackageDownloadJob>& l) {
             return l.size() == 1 && l[0].state == JobState::completed;
           });
  // The held answer now ends with an empty body, which matches the checksum set above, and the
  // first job completes.
  standin_.release();
  EXPECT_EQ(wait_finished(first->jobId).state, JobState::completed);
}

// Eight starts at once: if the running check and the registration were two separate steps, several
// threads could pass the check before one of them had registered.
TEST_F(DownloadTest, StartsThatRaceRegisterOneJob) {
  standin_.serve("/held", Answer{.hold_head = true});
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // The held answer keeps the winner running while the others try. Without it the job could
      // end early and let a second start succeed.
      if (start_package_download(at(), package(standin_.url("/held")))) ++started;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(list().size(), 1u);
  // One held request is awaited before the release, so the release does not come before the server
  // holds anything.
  ASSERT_TRUE(standin_.wait_for_held(1));
  standin_.release();
}

TEST_F(DownloadTest, FailuresLeaveNoFileBehind) {
  // Caps the limits at 400 ms so that the two cases that hang end quickly; the expected message
  // names this value.
  http::set_limit_cap_for_tests(400ms);
  struct Case {
    const char* name;
    Answer answer;
    PackageDownloadErrorCode code;
    std::string message;  // a part of it
  };
  // An empty message matches any text, for cases whose wording comes from the transfer. "announced
  // over the ceiling" sends 16 bytes, so its refusal rests on the announced length alone. "short
  // body" announces 90000 bytes and sends 50000; "dropped" announces no length and breaks off
  // after 200000 of 1048576.
  const Case cases[] = {
      {"404", Answer{.status = 404, .body = "gone"}, PackageDownloadErrorCode::downloadFailed,
       "404 Not Found: the package could not be fetched. The link may have expired."},
      {"403", Answer{.status = 403}, PackageDownloadErrorCode::downloadFailed,
       "403 Forbidden: the package could not be fetched."},
      {"unknown status", Answer{.status = 599}, PackageDownloadErrorCode::downloadFailed,
       "599 <unknown status code>: the package could not be fetched."},
      {"announced over the ceiling",
       Answer{.generated_bytes = 16, .declared_length = kMaxPackageDownloadBytes + 1},
       PackageDownloadErrorCode::packageTooLarge, "This file is larger than the app accepts."},
      {"short body", Answer{.generated_bytes = 50'000, .declared_length = 90'000},
       PackageDownloadErrorCode::downloadFailed, ""},
      {"dropped", Answer{.generated_bytes = 1 << 20, .chunked = true, .drop_after = 200'000},
       PackageDownloadErrorCode::downloadFailed, ""},
      {"hung head", Answer{.hold_head = true}, PackageDownloadErrorCode::downloadFailed,
       "The connection stalled: no data moved for 400 ms."},
      {"stopped body", Answer{.generated_bytes = 1 << 20, .hold_after = 65536},
       PackageDownloadErrorCode::downloadFailed, "The connection stalled"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/fail/" + std::to_string(n++);
    standin_.serve(path, c.answer);
    const auto done = download(package(standin_.url(path)));
    EXPECT_EQ(done.state, JobState::failed);
    EXPECT_THAT(done.errorMessage.value_or(""), HasSubstr(c.message));
    EXPECT_TRUE(files_in(exports()).empty());
    // Lets go of what the hanging cases held on the server before the next case is served.
    standin_.release();
  }
}

TEST_F(DownloadTest, ABodyWithoutLengthPastTheCeilingIsStopped) {
  // 4 MiB, so the endless body passes the ceiling soon. No length is announced, which leaves the
  // count of received bytes as the thing that stops it.
  set_size_ceiling_for_tests(4 << 20);
  standin_.serve("/endless", Answer{.chunked = true, .endless = true});
  const auto done = download(package(standin_.url("/endless")));
  // The ceiling is process-wide, so it is put back as soon as the job has ended and before the
  // checks.
  set_size_ceiling_for_tests(std::nullopt);
  EXPECT_EQ(done.state, JobState::failed);
  EXPECT_EQ(done.errorMessage, "This file is larger than the app accepts.");
  // The total stays "0" because no length was announced; the received count takes its place only
  // when a download completes.
  EXPECT_EQ(done.totalBytes, "0");
  EXPECT_TRUE(files_in(exports()).empty());
}

TEST_F(DownloadTest, CancellingStopsANeverEndingDripAndLeavesNothing) {
  // A piece every 5 ms means the connection does not stall, so the stall limit does not end this
  // download; the cancel has to.
  standin_.serve("/drip", Answer{.chunked = true, .endless = true, .drip = 5ms});
  auto started = start_package_download(at(), package(standin_.url("/drip")));
  ASSERT_TRUE(started);
  // Waits for the first bytes, so the cancel arrives in the middle of the body.
  wait_for([&] { return job(started->jobId); },
           [](const PackageDownloadJob& j) { return j.processedBytes != "0"; });
  auto cancelled = cancel_package_download_job(started->jobId);
  ASSERT_TRUE(cancelled);
  // Cancelling is a request: the answer still shows the job running, and the worker records the
  // end once it has noticed.
  EXPECT_EQ(cancelled->state, JobState::running);
  const auto done = wait_finished(started->jobId);
  EXPECT_EQ(done.state, JobState::cancelled);
  EXPECT_EQ(done.errorMessage, "The download was cancelled.");
  EXPECT_TRUE(files_in(exports()).empty());
}

TEST_F(DownloadTest, CancellingRightAfterTheStart) {
  standin_.serve("/slow", Answer{.hold_head = true});
  auto started = start_package_download(at(), package(standin_.url("/slow")));
  ASSERT_TRUE(started);
  // Nothing is awaited between start and cancel, so the cancel may come before the request is sent
  // or while the head is held. Both must end as cancelled.
  ASSERT_TRUE(cancel_package_download_job(started->jobId));
  const auto done = wait_finished(started->jobId);
  EXPECT_EQ(done.state, JobState::cancelled);
  EXPECT_TRUE(files_in(exports()).empty());
}

TEST_F(DownloadTest, AFullDiskLeavesNothingPartial) {
  // The fault is tied to this object's lifetime, so it has to outlive the download.
  fs::ScopedFaults faults;
  faults.fill_disk(exports(), true);
  const auto done = download(package(standin_.url("/files/gen/500000")));
  EXPECT_EQ(done.state, JobState::failed);
  // The system's own error text reaches the job, and the total number of bytes written before it
  // does not matter.
  EXPECT_EQ(done.errorMessage, "No space left on device");
  EXPECT_TRUE(files_in(exports()).empty());
}

TEST_F(DownloadTest, AFailedMoveIntoPlaceLeavesTheOldFileAlone) {
  std::filesystem::create_directories(exports());
  ondri::testing::write_all(exports() / "My-Cool-UI-1.2.0.ondri", "the old package");
  fs::ScopedFaults faults;
  // Only the move onto this name fails. The body and its checksum are in order by then, so the
  // test reaches the last step of the download.
  faults.fail_rename(exports() / "My-Cool-UI-1.2.0.ondri");
  const auto done = download(package(standin_.url("/files/gen/1000")));
  EXPECT_EQ(done.state, JobState::failed);
  EXPECT_EQ(read_all(exports() / "My-Cool-UI-1.2.0.ondri"), "the old package");
  // The download that could not be moved into place is not kept either.
  EXPECT_THAT(files_in(exports()), ElementsAre("My-Cool-UI-1.2.0.ondri"));
}

TEST_F(DownloadTest, AMismatchedChecksumKeepsNothing) {
  auto r = package(standin_.url("/files/gen/1000"));
  // Replaces the matching checksum that the request builder had worked out from the address.
  r.sha256 = std::string(64, 'a');
  const auto done = download(r);
  EXPECT_EQ(done.state, JobState::failed);
  EXPECT_THAT(done.errorMessage.value_or(""), HasSubstr("does not match its checksum"));
  EXPECT_TRUE(files_in(exports()).empty());
  r.sha256 = ondri::testing::pattern_sha256(1000);
  // The same checksum in capitals is accepted, since the comparison lowers its letters first. The
  // cast to unsigned char is needed because std::toupper is undefined for negative values.
  for (char& c : *r.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(download(r).state, JobState::completed);
}

TEST_F(DownloadTest, RedirectsAreFollowedOnHttpsOnly) {
  standin_.serve("/signed",
                 Answer{.status = 302, .headers = {{"Location", standin_.url("/files/gen/77")}}});
  standin_.serve("/downgrade",
                 Answer{.status = 302, .headers = {{"Location", "http://127.0.0.1:9/f"}}});
  // A redirect's own body is never read, however long it is.
  standin_.serve("/signed-endless", Answer{.status = 302,
                                           .headers = {{"Location", standin_.url("/files/gen/77")}},
                                           .chunked = true,
                                           .endless = true});
  for (const char* path : {"/signed", "/signed-endless"}) {
    SCOPED_TRACE(path);
    auto link = package(standin_.url(path));
    // The request builder finds no generated size in these paths, so the checksum of the 77 bytes
    // behind the redirect is set by hand.
    link.sha256 = ondri::testing::pattern_sha256(77);
    const auto followed = download(link);
    EXPECT_EQ(followed.state, JobState::completed) << followed.errorMessage.value_or("");
    ASSERT_TRUE(followed.result);
    EXPECT_EQ(followed.result->sizeBytes, "77");
  }
  // Another profile name gives this download its own file name, so a file kept by mistake would
  // show up beside the first one.
  const auto refused = download(package(standin_.url("/downgrade"), "Other"));
  EXPECT_EQ(refused.state, JobState::failed);
  // Both followed redirects wrote to the same name: the second download replaced the file of the
  // first.
  EXPECT_THAT(files_in(exports()), ElementsAre("My-Cool-UI-1.2.0.ondri"));
}

TEST_F(DownloadTest, KeepsTenFinishedJobsAndKnowsNoOtherIds) {
  std::vector<std::string> ids;
  // Nothing is expected to listen on port 1, so each download fails soon. They run one after
  // another, which makes the order of the ids the order in which the jobs ended.
  for (int i = 0; i < 12; ++i) ids.push_back(download(package("https://127.0.0.1:1/x")).jobId);
  const auto jobs = list();
  ASSERT_EQ(jobs.size(), 10u);
  std::vector<std::string> kept;
  for (const auto& j : jobs) kept.push_back(j.jobId);
  std::sort(kept.begin(), kept.end());
  // Of twelve jobs the first two are dropped, leaving ids 2 to 11. Both lists are sorted, so the
  // order of the job list is not tested here.
  std::vector<std::string> newest(ids.begin() + 2, ids.end());
  std::sort(newest.begin(), newest.end());
  EXPECT_EQ(kept, newest);
  // The id has the form of a real one, so the refusal comes from the lookup.
  auto unknown = cancel_package_download_job("package-download-1-1000");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, PackageDownloadErrorCode::jobMissing);
  EXPECT_EQ(unknown.error().message, "No download with the id package-download-1-1000 is known.");
  // Another path has an empty list and not an error, although finished jobs of this installation
  // are still known.
  EXPECT_TRUE(list_package_download_jobs(at(dir_.path()))->empty());
}

// Takes the two ways an address could slip into a text: a refusing server, whose body repeats the
// token, and a connection that cannot be made, where the error may describe the address.
TEST_F(DownloadTest, NoSignedLinkInErrorsOrTheLog) {
  const std::string secret = "token=eyJsigned.link.signature";
  standin_.serve("/object/sign/b/p", Answer{.status = 400, .body = "bad " + secret});
  const auto refused = download(package(standin_.url("/object/sign/b/p?" + secret)));
  const auto unreachable =
      download(package("https://127.0.0.1:1/object/sign/b/p?" + secret, "Other"));
  for (const std::string& text :
       {refused.errorMessage.value_or(""), unreachable.errorMessage.value_or(""), log_text()})
    EXPECT_THAT(text, Not(HasSubstr("eyJsigned")));
  // The log does speak of this job, so the missing token is not simply due to an empty log.
  EXPECT_THAT(log_text(), HasSubstr(refused.jobId));
}

}  // namespace
}  // namespace ondri::package_download
