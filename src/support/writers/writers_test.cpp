/*
 * Checks claim() on real folders in temporary directories, within one process and between two. A
 * test takes a first Hold, tries a second claim against it and, where that is refused, mostly
 * compares the exact sentence. OtherProcess forks, claims in the child and reports the result over
 * a pipe; BindMount gives one folder a second path. A Hold goes by release(), by destruction or
 * with a killed child, so its lifetime decides what the next claim meets. The notes folder is set
 * for the whole process, before any fork that should see it.
 */
#include "support/writers/writers.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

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
  // The sentence expected is that of the first writer, whatever the second is. Accounts are
  // matched without regard to case, so "acc" meets the hold on "ACC", and the sentence keeps the
  // holder's spelling. Only the last pair, ACC and BCC, runs side by side.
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
    // Where both ran, the second must go too: the check below claims for the same writer again,
    // and a BCC clone still held would refuse another BCC clone.
    if (second) second->release();
    // The Hold returned here is a temporary that goes within this check, so the next case starts
    // with a free folder.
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
    // Kept at once, since later calls may overwrite errno before the skip message uses it.
    if (!made) error = errno;
  }
  ~BindMount() {
    // MNT_DETACH takes the mount out of the tree even while something still has it open, where a
    // plain unmount would fail as busy.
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
    // Goes at the end of each round, so every path is tried against a fresh hold.
    auto first = claim(game, Writer::import());
    ASSERT_TRUE(first) << what;
    auto second = claim(path, Writer::restore("x.zip"));
    ASSERT_FALSE(second) << what;
    EXPECT_EQ(second.error(), "An import is already running for this installation.") << what;
  }
  // Skipping only after the loop lets the link and the child spelling be checked even where no
  // bind mount can be made.
  if (!bound.made) GTEST_SKIP() << "no bind mount here: " << std::strerror(bound.error);
}

// Needs a file system that tells case apart; elsewhere both names would reach one folder and the
// second claim would be refused.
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
  // Outlives the threads, so the winner's hold stays taken until the count is checked. Were it
  // dropped when its thread ended, a later thread could win as well.
  std::vector<Hold> holds(16);
  {
    // The threads are joined at the end of this block, so the count below is final.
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

// Another process holding `game` for `who` until it is killed.
class OtherProcess {
 public:
  OtherProcess(const fs::Path& game, const Writer& who)
      : OtherProcess([&] {
          // Static, so the hold outlives this call. Only the child runs this, so the parent's own
          // copy stays empty.
          static std::optional<Hold> kept;
          auto hold = claim(game, who);
          if (hold) kept = std::move(*hold);
          return hold.has_value();
        }) {}
  // `hold` runs in the other process and says whether it holds what it meant to.
  explicit OtherProcess(const std::function<bool()>& hold) {
    int ready[2];
    int stay[2];
    // Without pipes, pid_ stays -1 and held_ false: the caller sees no hold and kill() does
    // nothing.
    if (::pipe(ready) != 0 || ::pipe(stay) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(stay[1]);
      const char answer = hold() ? 'y' : 'n';
      (void)!::write(ready[1], &answer, 1);
      char c;
      (void)!::read(stay[0], &c, 1);  // until the test ends or kills it
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stay[0]);
    // While this end is open the child waits in its read. If the test program ends without killing
    // it, the read meets the end of the pipe and the child exits.
    stay_ = stay[1];
    char answer = 'n';
    // A child that died before answering, or a failed fork, leaves no writer on the pipe, so read
    // gives 0 and held_ stays false.
    held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~OtherProcess() { kill(); }
  bool held() const { return held_; }
  void kill() {
    // Makes a second call harmless, such as the destructor's after an explicit kill(). It also
    // matters because ::kill takes 0 as the whole process group and -1 as every process it may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting for the child's end, not just sending the signal, is what lets a test claim the
    // folder right after kill().
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(stay_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stay_ = -1;
  bool held_ = false;
};

// Two processes (two sessions, two users, two runs of a tool) on one game
// folder: the second is refused with the sentence of what runs in the
// first, whichever path it takes to the folder, and a killed first takes
// its hold with it.
TEST(Writers, ASecondProcessIsRefusedAndAKilledOnesHoldGoesWithIt) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Game/_retail_");
  std::filesystem::create_directory_symlink(dir / "Game", dir / "linked");
  const fs::Path game = dir / "Game/_retail_";
  const fs::Path notes = dir / "notes";
  struct Case {
    std::string what;
    Writer first, second;
    bool with_notes;
    std::string refusal;
  };
  // Unlike within one process, clones onto two accounts are refused here, because the folder is
  // held by one process at a time.
  const Case cases[] = {
      {"import, then restore", Writer::import(), Writer::restore("x.zip"), true,
       "An import is already running for this installation."},
      {"restore, then import", Writer::restore("ondri-backup-1-full.zip"), Writer::import(), true,
       "A restore of ondri-backup-1-full.zip is already running for this installation. Wait for "
       "it to finish."},
      {"clones onto two accounts", Writer::clone("ACC", "Hero", "Alt"),
       Writer::clone("BCC", "Hero", "Alt"), true,
       "A clone onto ACC is already running (Hero \u2192 Alt). Wait for it to finish."},
      {"another user's program, no note", Writer::import(), Writer::import(), false,
       std::string(kOtherProgramSentence)},
  };
  for (const auto& c : cases) {
    // Set before the fork, so the child inherits it and leaves its note where this process looks.
    // With no folder, the refusal falls back to kOtherProgramSentence.
    set_notes_folder([&]() -> std::optional<fs::Path> {
      if (!c.with_notes) return std::nullopt;
      return notes;
    });
    OtherProcess other(game, c.first);
    ASSERT_TRUE(other.held()) << c.what;
    for (const auto& path : {game, dir / "linked/_retail_", game / "."}) {
      auto second = claim(path, c.second);
      ASSERT_FALSE(second) << c.what << " " << path;
      EXPECT_EQ(second.error(), c.refusal) << c.what << " " << path;
    }
    other.kill();
    // Held until the end of the round, so it is what the second child below runs into.
    auto after = claim(game, c.second);
    EXPECT_TRUE(after) << c.what << ": once the other was killed";
    // And the other way round: this process's hold keeps the other out.
    OtherProcess refused(game, c.first);
    EXPECT_FALSE(refused.held()) << c.what;
  }
  // The function refers to this test's locals, so it is taken away before they go.
  set_notes_folder({});
}

// Two clones onto two accounts in the other process, the first of them
// ended: the note names the one that still runs.
TEST(Writers, TheOtherProcesssNoteNamesAWriterThatStillRuns) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Game");
  const fs::Path game = dir / "Game";
  set_notes_folder([&]() -> std::optional<fs::Path> { return dir / "notes"; });
  OtherProcess other([&] {
    static std::optional<Hold> kept;
    auto first = claim(game, Writer::clone("ACC", "Hero", "Alt"));
    auto second = claim(game, Writer::clone("BCC", "Main", "Twink"));
    if (!first || !second) return false;
    // The process still holds the folder through the BCC clone, so its note has to change from the
    // ACC sentence to the BCC one.
    first->release();
    kept = std::move(*second);
    return true;
  });
  ASSERT_TRUE(other.held());
  auto refused = claim(game, Writer::import());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "A clone onto BCC is already running (Main \u2192 Twink). Wait for it to finish.");
  set_notes_folder({});
}

}  // namespace
}  // namespace ondri::writers
