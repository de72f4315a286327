// Every kind of request the core sends, against a peer that sends an answer's
// head and then a chunk whose size line never ends: libcurl reads the
// extension and drops it, so no body byte ever reaches a request's own
// reading. Each kind ends at the byte budget of the body cap it names, long
// before any of its time limits, whatever it does with a body.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "addon_icons/addon_icons.hpp"
#include "avatar_storage/avatar_storage.hpp"
#include "curseforge/curseforge.hpp"
#include "discord_webhook/discord_webhook.hpp"
#include "export_engine/package.hpp"
#include "package_download/package_download.hpp"
#include "package_upload/package_upload.hpp"
#include "package_upload/storage.hpp"
#include "profile_pictures/profile_pictures.hpp"
#include "standin/hostile_server.hpp"
#include "standin/transfer_fixture.hpp"
#include "support/settings/settings.hpp"
#include "testing/wire_bound.hpp"

namespace ondri {
namespace {

using namespace std::chrono_literals;
namespace dl = package_download;
namespace up = package_upload;

class HostilePeers : public testing::TransferFixture {
 protected:
  HostilePeers() : hostile_(dir_.path() / "hostile") {
    http::set_ca_file_for_tests(hostile_.ca_file());
    settings_.emplace(settings::Settings{
        .curseforge_api_url = hostile_.base_url(),
        .discord_webhook_prefix = hostile_.url("/api/webhooks/"),
    });
    // The job lists belong to the process, not to the fixture, so they are emptied before and
    // after each test to keep one test's jobs out of the next one's list.
    up::clear_upload_jobs_for_tests();
    dl::clear_download_jobs_for_tests();
  }
  ~HostilePeers() override {
    // The ceiling is taken back here rather than at the end of the test body, because a failed
    // ASSERT leaves the body early while the destructor still runs.
    dl::set_size_ceiling_for_tests(std::nullopt);
    up::clear_upload_jobs_for_tests();
    dl::clear_download_jobs_for_tests();
  }

  // Polls the job list until the job with this id is no longer running. A list that can't be read,
  // or one without the id, counts as failed, so the wait ends at once instead of running to its
  // own limit. The caller is not told which end state was reached.
  template <typename Job, typename List>
  void wait_job(const std::string& id, List&& list) {
    wait_for(
        [&] {
          const auto jobs = list(at());
          if (jobs)
            for (const Job& j : *jobs)
              if (j.jobId == id) return j.state;
          return JobState::failed;
        },
        [](JobState s) { return s != JobState::running; });
  }

  testing::HostileServer hostile_;
  std::optional<settings::ScopedSettings> settings_;
};

TEST_F(HostilePeers, AnEndlessChunkExtensionEndsEveryRequestKindWithinItsBudget) {
  // 1 << 20 is 1,048,576 bytes. The same constant is set as the download ceiling and named as the
  // cap of both download cases, so the two can't drift apart.
  constexpr std::uint64_t kDownloadCeiling = 1 << 20;
  const std::string key = "anon-key-value", token = "access-token-value";
  const std::string exported =
      (*export_engine::installation_exports_dir(at()) / "p.ondri").string();
  std::filesystem::create_directories(std::filesystem::path(exported).parent_path());
  testing::write_all(exported, std::string(4096, 'p'));
  const std::string png_base64 = "iVBORw0KGgo=";
  struct Case {
    const char* name;
    int status;                 // of the answer's head
    std::uint64_t cap;          // the body cap the kind names
    int tries;                  // requests the kind sends (retries included)
    std::function<void()> run;  // returns once the kind is done
  };
  // Shared by the upload and the delete case. The lambdas hold it, like the other locals, by
  // reference, so they may run only while this test body does.
  const up::PackageUploadRequest storage{PackageTarget::package, hostile_.base_url(), key, token,
                                         "user/p.ondri"};
  // The results are thrown away because only requests, bytes and time are judged. The status picks
  // the path that reads a body: 200 for an answer that is wanted, 500 for an error answer, and 503
  // for the avatar kinds, which are sent again after it: one first request and three retries make
  // 4 tries.
  const Case cases[] = {
      {"search_curseforge_mods", 200, curseforge::curseforge_answer_cap(curseforge::kSearchResults),
       1, [&] { (void)curseforge::search_curseforge_mods("key", "slug", std::nullopt); }},
      {"match_curseforge_fingerprints", 200, curseforge::curseforge_answer_cap(1), 1,
       [&] { (void)curseforge::match_curseforge_fingerprints("key", {1}); }},
      {"fetch_curseforge_mods", 200, curseforge::curseforge_answer_cap(1), 1,
       [&] { (void)curseforge::fetch_curseforge_mods("key", {1}); }},
      {"an AddOn icon in memory", 200, addon_icons::kMaxIconBytes, 1,
       [&] { (void)addon_icons::download_icon(hostile_.url("/icon.png"), nullptr); }},
      {"an AddOn icon into the cache", 200, addon_icons::kMaxIconBytes, 1,
       [&] {
         const auto into = dir_.path() / "icon.part";
         (void)addon_icons::download_icon(hostile_.url("/icon.png"), &into);
       }},
      {"a package upload's error answer", 500, up::kAnswerBodyCap, 1,
       [&] {
         // The start call returns while the job still runs, so the case must wait, or the counters
         // would be read too early. A failed ASSERT leaves only this lambda; the loop goes on and
         // its request count then fails as well.
         auto started = up::start_package_upload(at(), exported, storage);
         ASSERT_TRUE(started) << started.error().message;
         wait_job<up::PackageUploadJob>(started->jobId, up::list_package_upload_jobs);
       }},
      {"delete_package_object", 500, up::kAnswerBodyCap, 1,
       [&] { (void)up::delete_package_object(storage); }},
      {"a package download", 200, kDownloadCeiling, 1,
       [&] {
         auto started = dl::start_package_download(
             at(),
             {PackageTarget::package, hostile_.url("/p"), "UI", "1", {}, std::string(64, 'a')});
         ASSERT_TRUE(started) << started.error().message;
         wait_job<dl::PackageDownloadJob>(started->jobId, dl::list_package_download_jobs);
       }},
      {"a restore-point download", 200, kDownloadCeiling, 1,
       [&] {
         auto started = dl::start_package_download(
             at(), {PackageTarget::backup, hostile_.url("/b"), "Backup", "", {}, {}});
         ASSERT_TRUE(started) << started.error().message;
         wait_job<dl::PackageDownloadJob>(started->jobId, dl::list_package_download_jobs);
       }},
      {"upload_user_avatar", 503, up::kAnswerBodyCap, 4,
       [&] {
         (void)avatar_storage::upload_user_avatar(
             {hostile_.base_url(), key, token, "u/avatar.png", "image/png", png_base64});
       }},
      {"delete_user_avatar", 503, up::kAnswerBodyCap, 4,
       [&] {
         (void)avatar_storage::delete_user_avatar(
             {hostile_.base_url(), key, token, "u/avatar.png"});
       }},
      {"a profile picture", 200, 8 << 20, 1,
       [&] {
         (void)profile_pictures::download_profile_pictures(game_path(), "ui-1",
                                                           {hostile_.url("/p/1.png")});
       }},
      {"a Discord webhook post", 200, 64 * 1024, 1,
       [&] { (void)discord_webhook::send_discord_test(hostile_.url("/api/webhooks/1/t")); }},
  };
  dl::set_size_ceiling_for_tests(kDownloadCeiling);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The head ends in "1;", a chunk of size 1 whose extension has just begun. The pieces hold no
    // line break, so the size line stays open however many of them are sent.
    hostile_.answer({.head = fmt::format(
                         "HTTP/1.1 {} Whatever\r\nTransfer-Encoding: chunked\r\n\r\n1;", c.status),
                     .piece = std::string(64 * 1024, 'e'),
                     .repeat = 0});
    // The server's counters run on through all cases, so each case is judged by the difference
    // from the values taken here.
    const std::uint64_t before = hostile_.sent_bytes();
    const std::size_t requests_before = hostile_.requests();
    const auto started = std::chrono::steady_clock::now();
    c.run();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(hostile_.requests() - requests_before, static_cast<std::size_t>(c.tries));
    // Each try is a transfer with a budget of its own, so the bound grows with the tries: an
    // avatar upload may draw four times what a single package upload's error answer may.
    EXPECT_LE(hostile_.sent_bytes() - before,
              static_cast<std::uint64_t>(c.tries) * testing::most_sent_within(c.cap));
    // Ended by the budget, not by a time limit: the shortest of any kind is
    // 15 s (the retries pause 2.4 s in all).
    EXPECT_LT(took, 14s);
  }
}

// Paths that are one object only until the service decodes or resolves them:
// refused by every storage request before anything is sent.
TEST_F(HostilePeers, EncodedOrOddSegmentsInEveryStoragePathAreRefusedBeforeSending) {
  const std::string key = "anon-key-value", token = "access-token-value";
  const std::string exported =
      (*export_engine::installation_exports_dir(at()) / "p.ondri").string();
  std::filesystem::create_directories(std::filesystem::path(exported).parent_path());
  // The file must really exist, so that the upload below can be refused for its object path and
  // not for a missing file.
  testing::write_all(exported, "p");
  // Some entries turn harmful only after decoding: "%252e%252e" becomes "%2e%2e" after one pass
  // and ".." after two. The literal with \x85 is split because a hex escape takes in every hex
  // digit that follows, and "b" is one.
  const std::string paths[] = {
      "u/%2e%2e/%2e%2e/%2e%2e/auth/v1/user",
      "u/%2E%2E/x",
      "u/.%2e/x",
      "u/a%2fb",
      "u/a%5c..",
      "u/%252e%252e/x",
      "u/a%00b",
      "u/a%",
      "u/../x",
      "u/./x",
      "u//x",
      "u/a\\b",
      "u/a?b",
      "u/a#b",
      "u/a\tb",
      "u/a\nb",
      "u/a\xc2\x85"
      "b",
      "u/a\x7f",
      "u/p.png\n",
      "u/" + std::string(300, 'a'),
  };
  // A plain success is ready, so a request that did go out would succeed and show up both in the
  // call's result and in the request count.
  hostile_.answer({.head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
  for (const auto& path : paths) {
    SCOPED_TRACE(::testing::PrintToString(path));
    auto avatar = avatar_storage::upload_user_avatar(
        {hostile_.base_url(), key, token, path, "image/png", "iVBORw0KGgo="});
    ASSERT_FALSE(avatar);
    EXPECT_EQ(avatar.error().message, up::kInvalidObjectPathMessage);
    auto avatar_gone = avatar_storage::delete_user_avatar({hostile_.base_url(), key, token, path});
    ASSERT_FALSE(avatar_gone);
    EXPECT_EQ(avatar_gone.error(), up::kInvalidObjectPathMessage);
    // Delete and upload are tried for both targets, so the rule can't hold for packages and be
    // missing for backups.
    for (const auto target : {PackageTarget::package, PackageTarget::backup}) {
      const up::PackageUploadRequest r{target, hostile_.base_url(), key, token, path};
      auto gone = up::delete_package_object(r);
      ASSERT_FALSE(gone);
      EXPECT_EQ(gone.error().message, up::kInvalidObjectPathMessage);
      auto sent = up::start_package_upload(at(), exported, r);
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().message, up::kInvalidObjectPathMessage);
    }
  }
  // Each path makes six calls, two for the avatar and two for each target, and none of them may
  // have reached the server.
  EXPECT_EQ(hostile_.requests(), 0u);
  // The rule leaves a plain path alone, blanks around it and a character of
  // any script included.
  for (const std::string path : {"u/avatar-1.png", " u/p.ondri ", "u/sub/ü p.png"})
    EXPECT_TRUE(up::is_valid_storage_object_path(path)) << path;
  // The length limit from both sides: "u/" and 298 letters make 300 characters and pass, while the
  // 302 of the last refused path do not.
  EXPECT_TRUE(up::is_valid_storage_object_path("u/" + std::string(298, 'a')));
}

}  // namespace
}  // namespace ondri
