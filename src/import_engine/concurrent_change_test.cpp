// Another program changes the installation while an import writes it (a
// hook between the apply's steps stands for it): a folder swapped for a link
// to a folder outside, a folder or a link put where a file was or goes. The
// import writes nothing outside the installation, and neither it nor its
// rollback deletes what the other program made.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "import_engine/import_engine.hpp"
#include "import_engine/run.hpp"
#include "import_engine/test_support.hpp"

namespace ondri::import_engine {
namespace {

namespace stdfs = std::filesystem;
using test::RawZipEntry;

void put(const stdfs::path& p, std::string_view content) {
  stdfs::create_directories(p.parent_path());
  testing::write_all(p, content);
}

TEST(ConcurrentChange, NothingWrittenOutsideAndNothingUnplannedDeleted) {
  const std::string sv = "WTF/Account/A/SavedVariables";
  struct Case {
    std::string what;
    std::string before_entry;  // the hook acts once, before this entry
    // The change, given the game folder and a folder outside it.
    std::function<void(const stdfs::path& game, const stdfs::path& outside)> change;
    // What the other program made, which must still be there afterwards.
    std::vector<std::string> theirs;
  };
  const Case cases[] = {
      {"the SavedVariables folder swapped for a link to a folder outside",
       sv + "/One.lua",
       [&](const stdfs::path& game, const stdfs::path& outside) {
         stdfs::rename(game / sv, game.parent_path() / "moved-away");
         stdfs::create_directory_symlink(outside, game / sv);
       },
       {}},
      {"a folder put where a file is replaced",
       sv + "/Two.lua",
       [&](const stdfs::path& game, const stdfs::path&) {
         stdfs::remove(game / sv / "Two.lua");
         put(game / sv / "Two.lua" / "theirs.txt", "their data");
       },
       {sv + "/Two.lua/theirs.txt"}},
      {"a folder put where a new file goes",
       sv + "/Three.lua",
       [&](const stdfs::path& game, const stdfs::path&) {
         put(game / sv / "Three.lua" / "theirs.txt", "their data");
       },
       {sv + "/Three.lua/theirs.txt"}},
      {"a link to a file outside put where a file is replaced",
       sv + "/One.lua",
       [&](const stdfs::path& game, const stdfs::path& outside) {
         stdfs::remove(game / sv / "One.lua");
         stdfs::create_symlink(outside / "keep.txt", game / sv / "One.lua");
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::Game game;
    const stdfs::path outside = game.root() / "outside";
    put(outside / "keep.txt", "outside");
    game.write(sv + "/One.lua", "One = { mine }\n");
    game.write(sv + "/Two.lua", "Two = { mine }\n");
    game.write(sv + "/Two.lua.bak", "Two = { older }\n");
    auto entries = test::base_entries();
    for (const auto* name : {"One.lua", "Two.lua", "Three.lua"})
      entries.push_back(
          RawZipEntry::file(sv + "/" + name, fmt::format("{} = {{ theirs }}\n", name)));
    const auto package = test::write_package(game.root() / "Pkg.ondri", entries);
    const auto outside_before = test::snapshot(outside);

    bool changed = false;
    ImportTestHooks hooks;
    hooks.before_apply_entry = [&](std::string_view relative) {
      if (changed || relative != c.before_entry) return;
      changed = true;
      c.change(game.path(), outside);
    };
    set_import_test_hooks(hooks);
    ImportSelection s;
    s.addons = s.savedVariables = s.settings = true;
    auto r = import_ondri_profile(installation(game.text()), package.string(),
                                  ImportConflictResolution::overwrite, s);
    clear_import_test_hooks();
    ASSERT_TRUE(changed);
    ASSERT_FALSE(r) << "the import went on as if nothing had changed";
    EXPECT_NE(r.error().message.find("changed while the import ran"), std::string::npos)
        << r.error().message;
    EXPECT_EQ(test::snapshot(outside), outside_before) << r.error().message;
    EXPECT_EQ(testing::read_all(outside / "keep.txt"), "outside");
    for (const auto& rel : c.theirs)
      EXPECT_EQ(testing::read_all(game.path() / rel), "their data") << rel;
    // What the import replaced before the change is put back.
    if (stdfs::is_regular_file(game.path() / sv / "One.lua") &&
        !stdfs::is_symlink(game.path() / sv / "One.lua")) {
      EXPECT_EQ(testing::read_all(game.path() / sv / "One.lua"), "One = { mine }\n");
    }
  }
}

}  // namespace
}  // namespace ondri::import_engine
