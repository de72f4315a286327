// The updater against a feed on 127.0.0.1, with keys and signatures made by
// minisign: a release is installed only when its signature verifies.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "framework/release_signing_test.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/updater.hpp"
#include "support/http/http.hpp"
#include "testing/serve.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::framework {
namespace {

using ondri::testing::read_all;
using ondri::testing::TempDir;
using ondri::testing::write_all;
using testing::base64;

class UpdaterTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!testing::have_minisign()) GTEST_SKIP() << "no minisign";
    make_key("key");
    make_key("other");
    artifact_ = "#!/bin/sh\necho new build\n";
    dir_.write("release.bin", artifact_);
    sign("key", "release.bin", release_comment("1.7.0", platform_key()));
    signature_ = read_all(dir_ / "release.bin.minisig");
    installed_ = dir_.write("installed/ondri", "old build");
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      const std::lock_guard lock(answers_mutex_);
      res.set_content(feed(), "application/json");
    });
    server_.Get("/release.bin", [this](const httplib::Request&, httplib::Response& res) {
      const std::lock_guard lock(answers_mutex_);
      res.set_content(served_, "application/octet-stream");
    });
    // Answers that never end, or end only after more than an update may be.
    server_.Get("/slow.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](std::size_t, httplib::DataSink& sink) {
                                         static const std::string chunk(64 * 1024, 'x');
                                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         return sink.write(chunk.data(), chunk.size());
                                       });
    });
    server_.Get("/drip.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json",
                                       [](std::size_t, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                         return sink.write(" ", 1);
                                       });
    });
    // A redirect whose body never ends.
    server_.Get(R"(/redirect-endless\..*)", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      // Refused as it is not https, once the body would have been read.
      res.set_header("Location", "/release.bin");
      res.set_chunked_content_provider("application/octet-stream",
                                       [](std::size_t, httplib::DataSink& sink) {
                                         static const std::string chunk(64 * 1024, 'r');
                                         return sink.write(chunk.data(), chunk.size());
                                       });
    });
    server_.Get("/huge.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         static const std::string chunk(1 << 20, '\0');
                                         if (offset >= (1200ull << 20)) {
                                           sink.done();
                                           return true;
                                         }
                                         return sink.write(chunk.data(), chunk.size());
                                       });
    });
    served_ = artifact_;
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = ondri::testing::serve_in_background(server_);
  }
  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  void make_key(const std::string& name) {
    ASSERT_FALSE(testing::make_signing_key(dir_.path(), name).empty());
  }
  void sign(const std::string& key, const std::string& file, const std::string& comment) {
    ASSERT_FALSE(testing::sign_release(dir_.path(), key, dir_ / file, comment).empty());
  }

  std::string feed() const {
    return testing::feed_document(version_, std::string(platform_key()),
                                  "http://127.0.0.1:" + std::to_string(port_) + release_path_,
                                  signature_);
  }

  // The server's threads read what it answers while a test changes it
  // between requests: both under one lock (a socket orders the two for the
  // program, but not for ThreadSanitizer).
  template <typename Change>
  void answer(Change change) {
    const std::lock_guard lock(answers_mutex_);
    change();
  }

  Updater updater(const std::string& key = "key") {
    return Updater("http://127.0.0.1:" + std::to_string(port_) + "/latest.json",
                   base64(read_all(dir_ / (key + ".pub"))), installed_, "1.6.0");
  }

  TempDir dir_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string version_ = "1.7.0";
  std::string release_path_ = "/release.bin";
  std::string artifact_, served_, signature_;
  std::mutex answers_mutex_;
  std::filesystem::path installed_;
};

TEST_F(UpdaterTest, ANewerSignedReleaseIsInstalledWithProgress) {
  auto found = updater().check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "1.7.0");
  EXPECT_EQ((*found)->notes, "Fixes");
  std::vector<std::string> events;
  std::uint64_t total = 0;
  DownloadEvents on;
  on.started = [&](std::optional<std::uint64_t> n) {
    events.push_back("started " + std::to_string(n.value_or(0)));
  };
  on.progress = [&](std::uint64_t n) { total += n; };
  on.finished = [&] { events.push_back("finished"); };
  auto done = updater().download_and_install(on);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(events,
            (std::vector<std::string>{"started " + std::to_string(artifact_.size()), "finished"}));
  EXPECT_EQ(total, artifact_.size());
  EXPECT_EQ(read_all(installed_), artifact_);
}

TEST_F(UpdaterTest, APackageManagedProgramIsAnnouncedButNeverReplaced) {
  Updater managed("http://127.0.0.1:" + std::to_string(port_) + "/latest.json",
                  base64(read_all(dir_ / "key.pub")), installed_, "1.6.0",
                  UpdateRoute::package_manager);
  auto found = managed.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "1.7.0");
  bool started = false;
  DownloadEvents on;
  on.started = [&](std::optional<std::uint64_t>) { started = true; };
  auto done = managed.download_and_install(on);
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error(), ::testing::HasSubstr("package manager"));
  EXPECT_FALSE(started);
  EXPECT_EQ(read_all(installed_), "old build");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed_.parent_path()), {}), 1);
  // A copy with no marker outside a system prefix replaces itself.
  EXPECT_EQ(updater().route(), UpdateRoute::self);
}

// The page renders every progress event: a release that arrives at the
// speed of the loopback line gives it a few events a second, not one for
// every 64 KiB.
TEST_F(UpdaterTest, ProgressReachesThePageAFewTimesASecond) {
  artifact_ = "#!/bin/sh\n" + std::string(48 << 20, '#');
  dir_.write("release.bin", artifact_);
  sign("key", "release.bin", release_comment("1.7.0", platform_key()));
  answer([&] {
    signature_ = read_all(dir_ / "release.bin.minisig");
    served_ = artifact_;
  });
  std::uint64_t total = 0;
  std::size_t progress_events = 0;
  DownloadEvents on;
  on.progress = [&](std::uint64_t n) {
    total += n;
    ++progress_events;
  };
  const auto started = std::chrono::steady_clock::now();
  auto done = updater().download_and_install(on);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(total, artifact_.size());
  // One every 200 ms at most, and the last with what was left.
  EXPECT_LE(progress_events, static_cast<std::size_t>(took / std::chrono::milliseconds(200)) + 2)
      << "in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST_F(UpdaterTest, NothingIsInstalledUnlessTheSignatureHolds) {
  struct Case {
    const char* what;
    std::function<void(UpdaterTest&)> tamper;
    std::string key = "key";
  } cases[] = {
      {"a flipped byte of the file", [](UpdaterTest& t) { t.served_[3] ^= 1; }},
      {"a key of another signer", [](UpdaterTest&) {}, "other"},
      {"an edited trusted comment",
       [](UpdaterTest& t) {
         auto at = t.signature_.find("ondri 1.7.0");
         t.signature_.replace(at, 11, "ondri 1.7.1");
       }},
      {"a signature of another file",
       [](UpdaterTest& t) {
         t.dir_.write("other.bin", "other");
         t.sign("key", "other.bin", release_comment("1.7.0", platform_key()));
         t.signature_ = read_all(t.dir_ / "other.bin.minisig");
       }},
      {"a malformed signature", [](UpdaterTest& t) { t.signature_ = "untrusted comment: x\n"; }},
  };
  for (auto& c : cases) {
    answer([&] {
      served_ = artifact_;
      signature_ = read_all(dir_ / "release.bin.minisig");
      c.tamper(*this);
    });
    auto done = updater(c.key).download_and_install({});
    EXPECT_FALSE(done) << c.what;
    EXPECT_EQ(read_all(installed_), "old build") << c.what;
  }
}

TEST_F(UpdaterTest, AnOlderOrEqualReleaseIsNoUpdate) {
  for (const char* v : {"1.5.9", "1.6.0", "1.6.0-beta.1"}) {
    answer([&] { version_ = v; });
    auto found = updater().check();
    ASSERT_TRUE(found) << v;
    EXPECT_FALSE(*found) << v;
    auto done = updater().download_and_install({});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "There is no update to install.");
    EXPECT_EQ(read_all(installed_), "old build");
  }
}

// The signature's trusted comment binds the file to one release of one
// platform: a genuine file of another release or platform is refused,
// whatever version the feed announces it as.
TEST_F(UpdaterTest, AFileIsInstalledOnlyWhenItsSignatureNamesTheFeedsVersionAndThisPlatform) {
  const std::string here(platform_key());
  struct Case {
    const char* what;
    std::string feed_version;
    std::string comment;
    bool installed;
  };
  const Case cases[] = {
      {"the announced release", "1.7.0", release_comment("1.7.0", here), true},
      {"a pre-release", "1.7.0-rc.10", release_comment("1.7.0-rc.10", here), true},
      {"an older release announced as newer", "9.9.9", release_comment("1.0.0", here), false},
      {"the running release announced as newer", "9.9.9", release_comment("1.6.0", here), false},
      {"another platform's file", "9.9.9", release_comment("9.9.9", "linux-aarch64"), false},
      {"no platform", "9.9.9", "ondri 9.9.9", false},
      {"more after the platform", "9.9.9", release_comment("9.9.9", here) + " beta", false},
      {"the version spelled otherwise", "v9.9.9", release_comment("9.9.9", here), false},
      {"minisign's own comment", "9.9.9", "timestamp:1 file:release.bin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_all(installed_, "old build");
    sign("key", "release.bin", c.comment);
    answer([&] {
      version_ = c.feed_version;
      signature_ = read_all(dir_ / "release.bin.minisig");
    });
    auto done = updater().download_and_install({});
    EXPECT_EQ(done.has_value(), c.installed) << (done ? "" : done.error());
    EXPECT_EQ(read_all(installed_), c.installed ? artifact_ : "old build");
    if (!c.installed) {
      ASSERT_FALSE(done);
      EXPECT_THAT(done.error(), ::testing::HasSubstr("is signed as \"" + c.comment.substr(0, 20)));
      EXPECT_THAT(done.error(), ::testing::StartsWith("updater: "));
    }
    // Nothing but the installed file is left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed_.parent_path()), {}), 1);
  }
  EXPECT_EQ(std::filesystem::status(installed_).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);
}

TEST_F(UpdaterTest, AStoppedDownloadInstallsNothingAndLeavesNoFile) {
  answer([&] { release_path_ = "/slow.bin"; });
  // Stopped by the program's end, then by the user's Stop.
  for (const bool by_user : {false, true}) {
    SCOPED_TRACE(by_user ? "the user's Stop" : "the program's end");
    std::atomic<bool> stop{false};
    const Updater u = updater();
    DownloadEvents on;
    on.progress = [&](std::uint64_t) {
      if (by_user)
        u.stop_install();
      else
        stop = true;
    };
    on.started = [&](std::optional<std::uint64_t>) {};
    auto done = u.download_and_install(on, &stop);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "updater: the update was stopped");
    EXPECT_EQ(read_all(installed_), "old build");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed_.parent_path()), {}), 1);
  }
}

TEST_F(UpdaterTest, ARedirectsEndlessBodyIsNotReadOnTheFeedOrTheRelease) {
  // Hang guards: a body read on would run into none of them but the cap.
  http::set_limit_cap_for_tests(std::chrono::seconds(20));
  Updater feed_redirects("http://127.0.0.1:" + std::to_string(port_) + "/redirect-endless.json",
                         base64(read_all(dir_ / "key.pub")), installed_, "1.6.0");
  auto found = feed_redirects.check();
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error(), ::testing::HasSubstr("redirected"));

  answer([&] { release_path_ = "/redirect-endless.bin"; });
  auto done = updater().download_and_install({});
  http::set_limit_cap_for_tests(std::nullopt);
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error(), ::testing::HasSubstr("redirected"));
  EXPECT_EQ(read_all(installed_), "old build");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed_.parent_path()), {}), 1);
}

TEST_F(UpdaterTest, AFeedThatDripsEndsWithinItsTimeLimit) {
  EXPECT_EQ(kFeedTimeLimit, std::chrono::seconds(30));
  http::set_limit_cap_for_tests(std::chrono::milliseconds(600));
  Updater dripping("http://127.0.0.1:" + std::to_string(port_) + "/drip.json",
                   base64(read_all(dir_ / "key.pub")), installed_, "1.6.0");
  const auto started = std::chrono::steady_clock::now();
  auto found = dripping.check();
  http::set_limit_cap_for_tests(std::nullopt);
  ASSERT_FALSE(found);
  // The page reads "timed out" as a feed out of reach.
  EXPECT_THAT(found.error(), ::testing::HasSubstr("timed out"));
  // The feed drips without end: any bound shows the limit ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// The child half of the test below: runs only when that test starts it.
TEST(UpdaterMemoryChild, DownloadsUnderAnAddressSpaceLimit) {
  const char* feed = std::getenv("ONDRI_TEST_UPDATER_FEED");
  if (!feed) GTEST_SKIP() << "started by UpdaterMemory only";
  const rlim_t limit = 512ull << 20;
  rlimit rl{limit, limit};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &rl), 0);
  Updater u(feed, std::getenv("ONDRI_TEST_UPDATER_KEY"), std::getenv("ONDRI_TEST_UPDATER_INSTALL"),
            "1.6.0");
  std::uint64_t received = 0;
  DownloadEvents on;
  on.progress = [&](std::uint64_t n) { received += n; };
  auto done = u.download_and_install(on);
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error(), ::testing::HasSubstr("larger than the 256 MB an update may be"));
  // The transfer also ends once the wire has carried more than the cap allows, and the kernel
  // counts what it holds for the socket and the program has not read yet: on a busy machine
  // that is up to the largest receive buffer before the body itself reaches the cap.
  std::uint64_t unread = 0;
  if (std::ifstream rmem("/proc/sys/net/ipv4/tcp_rmem"); rmem) {
    std::uint64_t least = 0, initial = 0;
    rmem >> least >> initial >> unread;
  }
  EXPECT_GE(received + unread, kMaxUpdateBytes - (1 << 20));
  if (!HasFailure()) write_all(std::getenv("ONDRI_TEST_UPDATER_INSTALL") + std::string(".ran"), "");
}

// A release answer of 1.2 GiB without a length, fetched by a process that
// may not map more than 512 MB: it fails cleanly, and nothing is installed.
TEST_F(UpdaterTest, AHugeAnswerFailsCleanlyUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#endif
  answer([&] { release_path_ = "/huge.bin"; });
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args{exe, "--gtest_filter=UpdaterMemoryChild.*"};
  std::vector<std::string> env{
      "ONDRI_TEST_UPDATER_FEED=http://127.0.0.1:" + std::to_string(port_) + "/latest.json",
      "ONDRI_TEST_UPDATER_KEY=" + base64(read_all(dir_ / "key.pub")),
      "ONDRI_TEST_UPDATER_INSTALL=" + installed_.string()};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's mark that it ran and all its checks held; nothing else beside the program.
  EXPECT_TRUE(std::filesystem::remove(installed_.string() + ".ran"));
  EXPECT_EQ(read_all(installed_), "old build");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed_.parent_path()), {}), 1);
}

TEST(Versions, CompareBySemanticVersion) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  } cases[] = {
      {"1.7.0", "1.6.0", 1},
      {"1.6.0", "1.6.0", 0},
      {"1.6.10", "1.6.9", 1},
      {"v2.0.0", "1.99.99", 1},
      {"1.6.0-beta", "1.6.0", -1},
      {"2.0.0-rc.10", "2.0.0-rc.9", 1},
      {"2.0.0-rc.9", "2.0.0-rc.10", -1},
      {"2.0.0-rc.1", "2.0.0-rc.1", 0},
      // The order of semantic versioning's own example.
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta", "1.0.0-beta.2", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-rc..1", "1.0.0", std::nullopt},
      {"1.6", "1.6.0", std::nullopt},
      {"x.y.z", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " " << c.b;
}

TEST(UpdateRoutes, OnlyAStandaloneCopyReplacesItself) {
  struct Case {
    InstallFacts facts;
    UpdateRoute route;
  } cases[] = {
      // The build folder's program, or one copied into the user's folders.
      {{.marker = false, .system_prefix = false, .root_owned = false}, UpdateRoute::self},
      // Run as root from the build folder, or copied into /usr/local.
      {{.marker = false, .system_prefix = false, .root_owned = true}, UpdateRoute::self},
      // A user's own file below /opt: nothing but the user put it there.
      {{.marker = false, .system_prefix = true, .root_owned = false}, UpdateRoute::self},
      // A distribution's package of the program, without this package's marker.
      {{.marker = false, .system_prefix = true, .root_owned = true}, UpdateRoute::package_manager},
      // This package, wherever its prefix and whoever owns the files.
      {{.marker = true, .system_prefix = false, .root_owned = false}, UpdateRoute::package_manager},
      {{.marker = true, .system_prefix = true, .root_owned = true}, UpdateRoute::package_manager},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update_route(c.facts), c.route)
        << c.facts.marker << c.facts.system_prefix << c.facts.root_owned;
}

TEST(UpdateRoutes, TheFactsAreReadFromTheInstalledFile) {
  TempDir dir;
  const auto program = dir.write("tree/bin/ondri", "program");
  auto facts = install_facts(program);
  EXPECT_FALSE(facts.marker);
  EXPECT_FALSE(facts.system_prefix);
  EXPECT_EQ(update_route(facts), UpdateRoute::self);

  // The marker where the install rules put it, relative to the program.
  const auto marker = package_marker(program);
  EXPECT_TRUE(marker.string().starts_with((dir / "tree").string())) << marker;
  std::filesystem::create_directories(marker.parent_path());
  write_all(marker, "");
  EXPECT_TRUE(install_facts(program).marker);
  // Started through a link elsewhere, the linked file's marker counts.
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_symlink(program, dir / "elsewhere/ondri");
  EXPECT_TRUE(install_facts(dir / "elsewhere/ondri").marker);
  EXPECT_EQ(update_route(install_facts(dir / "elsewhere/ondri")), UpdateRoute::package_manager);

  // A system program is below a system prefix and belongs to root.
  facts = install_facts("/usr/bin/env");
  EXPECT_TRUE(facts.system_prefix);
  EXPECT_TRUE(facts.root_owned);
  EXPECT_FALSE(install_facts("/usr/local/bin/ondri").system_prefix);
  EXPECT_TRUE(install_facts("/opt/ondri/ondri").system_prefix);
}

TEST(Downloads, OnlyHttpsOrLoopback) {
  EXPECT_TRUE(allowed_download_url("https://ondri.app/latest.json"));
  EXPECT_TRUE(allowed_download_url("http://127.0.0.1:8080/latest.json"));
  EXPECT_FALSE(allowed_download_url("http://ondri.app/latest.json"));
  EXPECT_FALSE(allowed_download_url("http://127.0.0.1.evil.com/x"));
  EXPECT_FALSE(allowed_download_url("file:///tmp/x"));
}

}  // namespace
}  // namespace ondri::framework
