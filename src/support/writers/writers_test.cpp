#include "support/writers/writers.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "testing/temp_dir.hpp"

namespace ondri::writers {
namespace {

TEST(Writers, OneWriterPerInstallationAndASentenceNamingIt) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Game/_retail_");
  std::filesystem::create_directories(dir / "Other");
  const fs::Path game = dir / "Game/_retail_";
  // The same folder spelled another way is the same installation.
  const fs::Path again = dir / "Game/./_retail_/../_retail_";
  const Writer clone = Writer::clone("ACC", "Hero", "Alt");
  struct Case {
    std::string what;
    Writer first, second;
    std::optional<std::string> refusal;  // nothing: both run
  };
  const Case cases[] = {
      {"import, then clone", Writer::import(), clone,
       "An import is already running for this installation."},
      {"clone, then import", clone, Writer::import(),
       "A clone onto ACC is already running (Hero \u2192 Alt). Wait for it to finish."},
      {"import, then restore", Writer::import(), Writer::restore("x.zip"),
       "An import is already running for this installation."},
      {"restore, then import", Writer::restore("ondri-backup-1-full.zip"), Writer::import(),
       "A restore of ondri-backup-1-full.zip is already running for this installation. Wait for "
       "it to finish."},
      {"clone, then restore", clone, Writer::restore("x.zip"),
       "A clone onto ACC is already running (Hero \u2192 Alt). Wait for it to finish."},
      {"import, then import", Writer::import(), Writer::import(),
       "An import is already running for this installation."},
      {"clones onto one account, its name in other case", clone,
       Writer::clone("acc", "Other", "Third"),
       "A clone onto ACC is already running (Hero \u2192 Alt). Wait for it to finish."},
      {"clones onto two accounts", clone, Writer::clone("BCC", "Hero", "Alt"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto first = claim(game, c.first);
    ASSERT_TRUE(first) << c.what;
    auto second = claim(again, c.second);
    if (c.refusal) {
      ASSERT_FALSE(second) << c.what;
      EXPECT_EQ(second.error(), *c.refusal) << c.what;
    } else {
      EXPECT_TRUE(second) << c.what;
    }
    // Another installation is never held up.
    EXPECT_TRUE(claim(dir / "Other", c.second)) << c.what;
    first->release();
    if (second) second->release();
    EXPECT_TRUE(claim(game, c.second)) << c.what << ": once the first has ended";
  }
}

// A bind mount of `from` at `to`, undone when it goes; none where the
// system refuses one (no privilege).
struct BindMount {
  fs::Path to;
  bool made = false;
  int error = 0;
  BindMount(const fs::Path& from, fs::Path at) : to(std::move(at)) {
    std::filesystem::create_directories(to);
    made = ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!made) error = errno;
  }
  ~BindMount() {
    if (made) ::umount2(to.c_str(), MNT_DETACH);
  }
};

TEST(Writers, OneFolderOnDiskIsOneInstallationHoweverItIsReached) {
  testing::TempDir dir;
  const fs::Path game = dir / "Game";
  std::filesystem::create_directories(game / "WTF");
  std::filesystem::create_symlink(game, dir / "linked");
  BindMount bound(game, dir / "bound");
  std::vector<std::pair<std::string, fs::Path>> second_paths = {
      {"a link to it", dir / "linked"},
      {"a spelling through its own child", game / "WTF" / ".."},
  };
  if (bound.made) second_paths.emplace_back("a bind mount of it", bound.to);
  for (const auto& [what, path] : second_paths) {
    auto first = claim(game, Writer::import());
    ASSERT_TRUE(first) << what;
    auto second = claim(path, Writer::restore("x.zip"));
    ASSERT_FALSE(second) << what;
    EXPECT_EQ(second.error(), "An import is already running for this installation.") << what;
  }
  if (!bound.made) GTEST_SKIP() << "no bind mount here: " << std::strerror(bound.error);
}

TEST(Writers, FoldersWhoseNamesDifferOnlyInCaseAreTwoInstallations) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "WoW");
  std::filesystem::create_directories(dir / "wow");
  auto first = claim(dir / "WoW", Writer::import());
  ASSERT_TRUE(first);
  EXPECT_TRUE(claim(dir / "wow", Writer::import()));
}

TEST(Writers, RacingClaimsLetExactlyOneIn) {
  testing::TempDir dir;
  std::atomic<int> won{0};
  std::vector<Hold> holds(16);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 16; ++i)
      threads.emplace_back([&, i] {
        auto h = claim(dir.path(), i % 2 ? Writer::import() : Writer::restore("x"));
        if (h) {
          ++won;
          holds[static_cast<std::size_t>(i)] = std::move(*h);
        }
      });
  }
  EXPECT_EQ(won.load(), 1);
}

}  // namespace
}  // namespace ondri::writers
