// The updater against a feed on 127.0.0.1, with keys and signatures made by
// minisign: a release is installed only when its signature verifies.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <cstdlib>
#include <thread>

#include "framework/updater/minisign.hpp"
#include "framework/updater/updater.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::framework {
namespace {

using ondri::testing::read_all;
using ondri::testing::TempDir;

std::string base64(const std::string& s) {
  std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()),
                    s.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

class UpdaterTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "no minisign";
    make_key("key");
    make_key("other");
    artifact_ = "#!/bin/sh\necho new build\n";
    dir_.write("release.bin", artifact_);
    sign("key", "release.bin", "timestamp:1 file:release.bin");
    signature_ = read_all(dir_ / "release.bin.minisig");
    installed_ = dir_.write("installed/ondri", "old build");
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(feed(), "application/json");
    });
    server_.Get("/release.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(served_, "application/octet-stream");
    });
    served_ = artifact_;
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  void make_key(const std::string& name) {
    auto cmd = "minisign -G -W -f -p " + (dir_ / (name + ".pub")).string() + " -s " +
               (dir_ / (name + ".key")).string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void sign(const std::string& key, const std::string& file, const std::string& comment) {
    auto cmd = "minisign -S -s " + (dir_ / (key + ".key")).string() + " -m " +
               (dir_ / file).string() + " -t '" + comment + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string feed() const {
    return "{\"version\":\"" + version_ + "\",\"notes\":\"Fixes\",\"pub_date\":\"2026-01-02\"," +
           "\"platforms\":{\"linux-x86_64\":{\"url\":\"http://127.0.0.1:" + std::to_string(port_) +
           "/release.bin\",\"signature\":\"" + base64(signature_) + "\"}}}";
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
  std::string artifact_, served_, signature_;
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
         auto at = t.signature_.find("timestamp:1");
         t.signature_.replace(at, 11, "timestamp:2");
       }},
      {"a signature of another file",
       [](UpdaterTest& t) {
         t.dir_.write("other.bin", "other");
         t.sign("key", "other.bin", "timestamp:1 file:release.bin");
         t.signature_ = read_all(t.dir_ / "other.bin.minisig");
       }},
      {"a malformed signature", [](UpdaterTest& t) { t.signature_ = "untrusted comment: x\n"; }},
  };
  for (auto& c : cases) {
    served_ = artifact_;
    signature_ = read_all(dir_ / "release.bin.minisig");
    c.tamper(*this);
    auto done = updater(c.key).download_and_install({});
    EXPECT_FALSE(done) << c.what;
    EXPECT_EQ(read_all(installed_), "old build") << c.what;
  }
}

TEST_F(UpdaterTest, AnOlderOrEqualReleaseIsNoUpdate) {
  for (const char* v : {"1.5.9", "1.6.0", "1.6.0-beta.1"}) {
    version_ = v;
    auto found = updater().check();
    ASSERT_TRUE(found) << v;
    EXPECT_FALSE(*found) << v;
    auto done = updater().download_and_install({});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "There is no update to install.");
    EXPECT_EQ(read_all(installed_), "old build");
  }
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
      {"1.6", "1.6.0", std::nullopt},
      {"x.y.z", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " " << c.b;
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
