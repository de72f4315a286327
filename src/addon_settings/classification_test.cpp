/*
 * Checks how a settings file's name alone decides its category and whether the file is skipped. A
 * table pairs names with the category they must give, or with none; the skip predicates are then
 * tried by themselves, and the last test combines both with a list of excluded categories. The
 * functions receive plain strings, so nothing has to exist on disk.
 */
#include "addon_settings/classification.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ondri::addon_settings {
namespace {

using C = SettingsCategory;

TEST(ClassifyWtfFile, MapsTheNineNamesInAnyAsciiCaseAndNothingElse) {
  struct Case {
    std::string_view name;
    std::optional<SettingsCategory> want;
  };
  // Near misses stand beside the hits: a space at either end, an extra suffix or an extra first
  // letter must give no category, so the whole name has to match, with case ignored.
  const std::vector<Case> cases{
      {"layout-local.txt", C::layout},
      {"Edit-Mode-Cache-Account.TXT", C::layout},
      {"edit-mode-cache-character.txt", C::layout},
      {"BINDINGS-CACHE.WTF", C::keybindings},
      {"macros-cache.txt", C::macros},
      {"chat-cache.txt", C::chat},
      {"config.wtf", C::gameSettings},
      {"Config-Cache.wtf", C::gameSettings},
      {"AddOns.txt", C::enabledAddons},
      {"addons.TXT", C::enabledAddons},
      {" config.wtf", std::nullopt},
      {"config.wtf ", std::nullopt},
      {"config.wtf.bak", std::nullopt},
      {"bindings-cache.wtf.old", std::nullopt},
      {"xlayout-local.txt", std::nullopt},
      {"", std::nullopt},
      {"ElvUI.lua", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_wtf_file(c.name), c.want) << c.name;
}

TEST(SkipRules, CacheMd5AndBackupSuffixes) {
  EXPECT_TRUE(is_cache_md5("cache.md5"));
  EXPECT_TRUE(is_cache_md5("CACHE.MD5"));
  EXPECT_FALSE(is_cache_md5("cache.md5.txt"));
  EXPECT_FALSE(is_cache_md5(""));

  EXPECT_TRUE(is_backup_or_old_file("config.wtf.bak"));
  EXPECT_TRUE(is_backup_or_old_file("Config.wtf.OLD"));
  EXPECT_TRUE(is_backup_or_old_file("ElvUI.lua.Bak"));
  // The dot belongs to the suffix: a bare ".bak" counts, "bak" does not.
  EXPECT_TRUE(is_backup_or_old_file(".bak"));
  EXPECT_FALSE(is_backup_or_old_file("ElvUI.lua.bak1"));
  EXPECT_FALSE(is_backup_or_old_file("bak"));
  EXPECT_FALSE(is_backup_or_old_file(""));
}

TEST(SettingsFileSelected, AppliesSkipRulesThenExclusions) {
  const std::vector<SettingsCategory> excluded{C::keybindings};
  EXPECT_FALSE(settings_file_selected("bindings-cache.wtf", excluded));
  EXPECT_TRUE(settings_file_selected("chat-cache.txt", excluded));
  EXPECT_TRUE(settings_file_selected("notes.txt", excluded));
  EXPECT_FALSE(settings_file_selected("chat-cache.txt.bak", excluded));
  EXPECT_FALSE(settings_file_selected("cache.md5", excluded));
  // The byte 0xff cannot occur in UTF-8, and the name is refused although no excluded category
  // covers it.
  EXPECT_FALSE(settings_file_selected("bad\xff.txt", excluded));
}

}  // namespace
}  // namespace ondri::addon_settings
