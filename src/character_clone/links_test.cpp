// A clone meets links as the import and the restore do: a folder it would
// write in that is reached through a link to a folder outside the
// installation is refused before its restore point, with the restore's
// sentence, and nothing outside is touched; a link to a folder inside the
// installation is written through, and the clone's restore point restores.
#include <gtest/gtest.h>
#include <unistd.h>

#include "backup_engine/backup_engine.hpp"
#include "character_clone/run.hpp"
#include "character_clone/test_support.hpp"

namespace ondri::character_clone {
namespace {

using test::Installation;
using test::kOther;
using test::kSource;
using test::kTwin;
using test::req;
using test::snapshot_tree;

// Moves `folder` to `to` and leaves a link to it in its place.
void link_away(const fs::Path& folder, const fs::Path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::rename(folder, to);
  ASSERT_EQ(::symlink(to.c_str(), folder.c_str()), 0);
}

TEST(Links, AFolderLinkedOutsideTheInstallationIsRefusedBeforeAnyWrite) {
  struct Case {
    const char* what;
    CharacterCloneRequest request;
    std::function<fs::Path(const Installation&)> linked;  // the folder made a link
  };
  const Case cases[] = {
      {"the WTF folder", req(kSource, kTwin), [](const Installation& i) { return i.wtf(); }},
      {"the target character's folder", req(kSource, kTwin),
       [](const Installation& i) { return i.folder(kTwin); }},
      {"the target account's folder", req(kSource, kOther, true),
       [](const Installation& i) { return i.account("OTHER"); }},
      {"the target account's SavedVariables", req(kSource, kOther, true),
       [](const Installation& i) { return i.account("OTHER") / "SavedVariables"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    inst.add_character(kSource, "source");
    inst.add_character(kTwin, "twin");
    inst.add_character(kOther, "other");
    inst.write(inst.account("OTHER") / "SavedVariables" / "Alpha.lua", "Alpha = {}\n");
    ondri::testing::TempDir outside;
    const fs::Path linked = c.linked(inst);
    link_away(linked, outside / "shared");
    const auto before_outside = snapshot_tree(outside.path());

    auto planned = plan_character_clone(inst.at(), c.request);
    ASSERT_FALSE(planned);
    auto got = clone_character_ui(inst.at(), c.request);
    ASSERT_FALSE(got);
    EXPECT_EQ(planned.error(), got.error());
    EXPECT_EQ(got.error().kind, CharacterCloneErrorKind::cloneFailed);
    EXPECT_NE(got.error().message.find(
                  " is a link to a folder outside the installation, and a clone never writes "
                  "through one; nothing was changed"),
              std::string::npos)
        << got.error().message;
    EXPECT_EQ(snapshot_tree(outside.path()), before_outside);
    // Refused before its restore point: there is none to be refused later.
    EXPECT_TRUE(inst.backups().empty());
  }
}

// A link put in place of the target account's SavedVariables while the
// files are copied: the profile switch, which writes by path, is stopped.
TEST(Links, ALinkSwappedInBeforeTheProfileSwitchStopsIt) {
  Installation inst;
  inst.add_character(kSource, "source");
  inst.add_character(kOther, "other");
  const fs::Path sv = inst.account("OTHER") / "SavedVariables";
  inst.write(sv / "Alpha.lua", test::sv_text("AlphaDB", {{test::key_of(kSource), "Default"}}));
  ondri::testing::TempDir outside;
  std::map<std::string, std::string> swapped;
  set_clone_step_hook([&](ClonePhase phase, std::uint64_t) {
    if (phase != ClonePhase::switchingProfiles || !swapped.empty()) return;
    link_away(sv, outside / "shared");
    swapped = snapshot_tree(outside.path());
  });
  auto got = clone_character_ui(inst.at(), req(kSource, kOther, true));
  set_clone_step_hook(nullptr);
  ASSERT_FALSE(swapped.empty());
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message.find(" is a link to a folder outside the installation"),
            std::string::npos)
      << got.error().message;
  EXPECT_EQ(snapshot_tree(outside.path()), swapped);
}

TEST(Links, AFolderLinkedInsideTheInstallationIsWrittenThroughAndRestores) {
  Installation inst;
  inst.add_character(kSource, "source");
  inst.add_character(kTwin, "twin");
  // The twin's folder kept in the installation under another name.
  link_away(inst.folder(kTwin), inst.account("ACC") / "Realm" / "Twin.real");
  const auto before = inst.wtf_tree();

  auto got = clone_character_ui(inst.at(), req(kSource, kTwin));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(inst.read(inst.account("ACC") / "Realm" / "Twin.real" / "macros-cache.txt"),
            "MACRO source\n");
  EXPECT_EQ(fs::status(inst.folder(kTwin), fs::Follow::no)->type, fs::EntryType::symlink);

  auto restored = backup_engine::restore_wow_backup(inst.at(), got->backup.backupPath);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(inst.wtf_tree(), before);
}

}  // namespace
}  // namespace ondri::character_clone
