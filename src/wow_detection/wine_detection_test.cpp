// Detection end to end on Wine prefixes, through the Linux platform.
#include <gtest/gtest.h>

#include "fixtures/wine_prefix.hpp"
#include "platform/linux_platform.hpp"
#include "testing/temp_dir.hpp"
#include "wow_detection/wow_detection.hpp"

namespace ondri::wow_detection {
namespace {

namespace fx = ondri::fixtures;
namespace stdfs = std::filesystem;

platform::LinuxPlatform platform_for(const stdfs::path& home, std::vector<stdfs::path> extra = {}) {
  return platform::LinuxPlatform([=] {
    platform::LinuxOptions o;
    o.prefixes.home = home;
    o.prefixes.extra = extra;
    return o;
  });
}

fx::WineProduct product(std::string folder, std::string exe, std::string code,
                        std::string version) {
  return {std::move(folder), std::move(exe), std::move(code), std::move(version), true};
}

TEST(WineDetection, FindsGamesFromEverySourceOfEveryPrefix) {
  testing::TempDir dir;
  const stdfs::path home = dir / "home";

  // ~/.wine: the game in Program Files (x86), recorded in the registry.
  fx::WinePrefixSpec wine;
  wine.z_drive = false;
  wine.games[0].products = {
      product("_retail_", "Wow.exe", "wow", "11.0.2.56421"),
      product("_classic_era_", "WowClassic.exe", "wow_classic_era", "1.15.4.56738")};
  const auto a = fx::build_wine_prefix(home / ".wine", wine);

  // A Lutris prefix: one game known only to Battle.net's product database
  // (a 40-byte path), one only to its configuration, one on drive D found
  // by the drive scan, and a CD drive that is not scanned.
  fx::WinePrefixSpec lutris;
  lutris.z_drive = false;
  lutris.drives = {{'d', "drive_d", "hd"}, {'e', "drive_e", "cdrom"}};
  fx::WineGame in_db;
  in_db.windows_path = "C:\\Program Files\\Blizzard\\WorldOfWarcraft";  // no well-known folder
  in_db.registry = false;
  in_db.product_db = true;
  in_db.products = {product("_anniversary_", "WowClassic.exe", "wow_anniversary", "2.5.4.44833")};
  fx::WineGame in_config;
  in_config.windows_path = "C:\\Blizzard Games\\WoW";
  in_config.registry = false;
  in_config.battle_net_config = true;
  in_config.products = {product("_ptr_", "WowT.exe", "wowt", "11.0.5.1")};
  fx::WineGame on_d;
  on_d.windows_path = "D:\\Games\\World of Warcraft";
  on_d.registry = false;
  on_d.build_info = false;
  on_d.products = {product("_classic_", "Wow.exe", "wow_classic", "4.4.0.1")};
  fx::WineGame on_cd;
  on_cd.windows_path = "E:\\World of Warcraft";
  on_cd.registry = false;
  lutris.games = {in_db, in_config, on_d, on_cd};
  const auto b = fx::build_wine_prefix(home / "Games" / "battlenet", lutris);

  auto p = platform_for(home);
  auto got = detect_wow_installations(p);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<WowInstallation>{
                      {a.game_paths[0].string(), "11.0.2.56421", WowFlavor::retail},
                      {b.game_paths[0].string(), "2.5.4.44833", WowFlavor::anniversary},
                      {b.game_paths[2].string(), "unknown", WowFlavor::classic},
                      {a.game_paths[1].string(), "1.15.4.56738", WowFlavor::classicEra},
                      {b.game_paths[1].string(), "11.0.5.1", WowFlavor::ptr},
                  }));
}

TEST(WineDetection, SameGameThroughTwoPrefixesIsListedOnce) {
  testing::TempDir dir;
  fx::WinePrefixSpec spec;
  spec.z_drive = false;
  const auto a = fx::build_wine_prefix(dir / "one", spec);
  // A second prefix whose D: is the first prefix's drive_c.
  fx::WinePrefixSpec other;
  other.z_drive = false;
  other.games = {};
  other.drives = {{'d', (dir / "one" / "drive_c").string(), ""}};
  fx::build_wine_prefix(dir / "two", other);
  auto p = platform_for(dir / "nohome", {dir / "one", dir / "two"});
  auto got = detect_wow_installations(p);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->front().gamePath, a.game_paths[0].string());
}

}  // namespace
}  // namespace ondri::wow_detection
