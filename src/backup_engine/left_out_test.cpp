// A restore never removes a file its archive's own rules left out: a scoped
// backup never holds the game's ".bak" copies of SavedVariables, so the
// restore that replaces the backed-up folders keeps them where they are,
// with the folders that hold them, however the installation changed since.
#include <gtest/gtest.h>

#include "backup_engine/backup_engine.hpp"
#include "backup_engine/test_support.hpp"

namespace ondri::backup_engine {
namespace {

using test::Installation;
using test::snapshot_tree;

BackupRequest scope(BackupScope s, std::optional<std::string> account, bool interface) {
  BackupRequest r;
  r.scope = s;
  r.accountName = std::move(account);
  r.includeInterface = interface;
  return r;
}

TEST(RestoreKeepsLeftOutFiles, BakCopiesSurviveAWholeFolderRestore) {
  struct Case {
    std::string what;
    BackupRequest request;
    // Files written after the backup: a .bak the game made since, a file the
    // restore must take away, a new character folder with both kinds.
    std::vector<std::pair<std::string, std::string>> later;
    std::vector<std::string> gone;  // what the restore removes
  };
  const Case cases[] = {
      {"a full backup with the interface",
       scope(BackupScope::full, std::nullopt, true),
       {{"WTF/Account/A/SavedVariables/New.lua.bak", "made since"},
        {"WTF/Account/A/SavedVariables/New.lua", "new"},
        {"WTF/Account/A/R/Later/SavedVariables/L.lua.BAK", "later bak"},
        {"WTF/Account/A/R/Later/SavedVariables/L.lua", "later"},
        {"WTF/Account/A/R/Later/config-cache.wtf", "later"},
        {"Interface/AddOns/Extra/Extra.toc", "## Title: Extra"}},
       {"WTF/Account/A/SavedVariables/New.lua", "WTF/Account/A/R/Later/SavedVariables/L.lua",
        "WTF/Account/A/R/Later/config-cache.wtf", "Interface/AddOns/Extra"}},
      {"a WTF backup",
       scope(BackupScope::wtf, std::nullopt, false),
       {{"WTF/Config.wtf.bak", "made since"}, {"WTF/Extra.wtf", "x"}},
       {"WTF/Extra.wtf"}},
      {"an account backup",
       scope(BackupScope::account, "A", false),
       {{"WTF/Account/A/R/C/SavedVariables/Q.lua.bak", "q"},
        {"WTF/Account/A/R/C/SavedVariables/Q.lua", "q"},
        {"WTF/Account/A/Gone/only.bak", "only a copy"}},
       {"WTF/Account/A/R/C/SavedVariables/Q.lua"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    inst.write("Interface/AddOns/Mine/Mine.toc", "## Title: Mine");
    inst.write("WTF/Config.wtf", "SET a 1");
    inst.write("WTF/Config.wtf.bak", "SET a 0");
    inst.write("WTF/Account/A/SavedVariables/Mine.lua", "MineDB = {}");
    inst.write("WTF/Account/A/SavedVariables/Mine.lua.bak", "MineDB = { old }");
    inst.write("WTF/Account/A/R/C/SavedVariables/P.lua", "P = {}");
    inst.write("WTF/Account/A/R/C/SavedVariables/P.lua.bak", "P = { old }");
    auto entry = create_wow_backup(inst.at(), c.request);
    ASSERT_TRUE(entry) << entry.error().message;

    inst.write("WTF/Config.wtf", "SET a 2");
    inst.write("WTF/Account/A/SavedVariables/Mine.lua", "MineDB = { changed }");
    inst.write("WTF/Account/A/SavedVariables/Mine.lua.bak", "MineDB = { newer copy }");
    for (const auto& [rel, content] : c.later) inst.write(rel, content);
    auto before = snapshot_tree(inst.game());

    auto restored = restore_wow_backup(inst.at(), entry->backupPath);
    ASSERT_TRUE(restored) << restored.error().message;
    const auto after = snapshot_tree(inst.game());
    for (const auto& [rel, content] : before) {
      if (!rel.ends_with(".bak") && !rel.ends_with(".BAK")) continue;
      ASSERT_TRUE(after.contains(rel)) << rel << " was deleted";
      EXPECT_EQ(after.at(rel), content) << rel;
    }
    for (const auto& rel : c.gone) EXPECT_FALSE(inst.exists(rel)) << rel;
    if (c.request.scope != BackupScope::account) {
      EXPECT_EQ(inst.read("WTF/Config.wtf"), "SET a 1");
    }
    EXPECT_EQ(inst.read("WTF/Account/A/SavedVariables/Mine.lua"), "MineDB = {}");
  }
}

}  // namespace
}  // namespace ondri::backup_engine
