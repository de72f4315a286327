/*
 * Checks the naming and ownership rules with tables of file names, and the folder listing against
 * real folders in a temporary directory. The ownership cases use a fixed folder list, so they need
 * no disk.
 */
#include "wtf_scanner/owners.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace ondri::wtf_scanner {
namespace {

using K = SavedVariablesOwnerKind;
namespace stdfs = std::filesystem;

TEST(SavedVariablesAddonName, DropsBakThenOnlyTwoSpellingsOfLua) {
  struct Case {
    std::string_view file;
    std::string_view name;
    bool backup;
  };
  // ".bak" leaves an empty stem that the ".lua" step must accept, and "bak" is shorter than the
  // four characters an ending needs.
  for (auto [file, name, backup] : {
           Case{"Gadget.lua", "Gadget", false},
           Case{"Gadget.LUA", "Gadget", false},
           Case{"Gadget.Lua", "Gadget.Lua", false},
           Case{"Gadget.lua.bak", "Gadget", true},
           Case{"Gadget.lua.BAK", "Gadget", true},
           Case{"Gadget.Lua.Bak", "Gadget.Lua", true},
           Case{".lua", "", false},
           Case{".bak", "", true},
           Case{"bak", "bak", false},
       }) {
    EXPECT_EQ(saved_variables_addon_name(file), (SavedVariablesName{std::string(name), backup}))
        << file;
  }
}

TEST(ResolveSavedVariablesOwner, TriesExactThenGameThenLongestPrefixThenNotInstalled) {
  // The shorter names stand before the longer ones, so a lookup that took the first matching
  // folder would fail. "Foo-Bar_Data" must find "Foo-Bar" at index 7 before "Foo" at index 3.
  const std::vector<std::string> installed{"Gadget", "Gadget_Extra", "Foo", "Foo-Bar"};
  struct Case {
    std::string_view file;
    SavedVariablesOwner owner;
  };
  for (const auto& [file, owner] : {
           Case{"Gadget.lua", {K::installed, "Gadget"}},
           Case{"gadget_extra.lua", {K::installed, "Gadget_Extra"}},
           Case{"Gadget_Data.lua", {K::partOfAddon, "Gadget"}},
           Case{"Gadget_Extra-Data.lua", {K::partOfAddon, "Gadget_Extra"}},
           Case{"GadgetFoo.lua", {K::notInstalled, "GadgetFoo"}},
           Case{"Gadget.lua.bak", {K::installed, "Gadget"}},
           Case{"Gadget.Lua", {K::notInstalled, "Gadget.Lua"}},
           Case{"Foo-Bar_Data.lua", {K::partOfAddon, "Foo-Bar"}},
           Case{"Blizzard_Console.lua", {K::game, std::nullopt}},
           Case{"BLIZZARD_X.lua", {K::game, std::nullopt}},
           Case{"Blizzard_.lua", {K::notInstalled, "Blizzard_"}},
           Case{".lua", {K::notInstalled, ""}},
       }) {
    EXPECT_EQ(resolve_saved_variables_owner(file, installed), owner) << file;
  }
  // An installed folder with the game's prefix wins, because the exact match is tried before the
  // prefix.
  EXPECT_EQ(resolve_saved_variables_owner("Blizzard_Console.lua", {"Blizzard_Console"}),
            (SavedVariablesOwner{K::installed, "Blizzard_Console"}));
}

TEST(InstalledAddonFolders, TakesRealFoldersOnceInListingOrder) {
  ondri::testing::TempDir dir;
  const auto addons = dir / "game/Interface/AddOns";
  stdfs::create_directories(addons / "Gadget");
  // Where the file system tells case apart this is a second folder, and the expected list holds
  // only the spelling listed first.
  stdfs::create_directories(addons / "gadget");
  stdfs::create_directories(addons / "Zeta");
  stdfs::create_directories(dir / "elsewhere");
  // The target is a real folder, so only the link check can keep this entry out.
  stdfs::create_directory_symlink(dir / "elsewhere", addons / "Linked");
  dir.write("game/Interface/AddOns/file.lua", "x");
  EXPECT_EQ(installed_addon_folders((dir / "game").string()),
            (std::vector<std::string>{"Gadget", "Zeta"}));
  // A missing game folder gives an empty list, not an error.
  EXPECT_TRUE(installed_addon_folders((dir / "missing").string()).empty());
}

}  // namespace
}  // namespace ondri::wtf_scanner
