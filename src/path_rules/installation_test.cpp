/*
 * Checks InstallationPath against real folders, files and links in a temporary folder: what an
 * accepted path holds, and which paths are refused with which message.
 */
#include "path_rules/installation.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "path_rules/storage.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::path_rules {
namespace {

TEST(InstallationPath, HoldsTheTextTheFolderAndTheStorageName) {
  testing::TempDir tmp;
  std::filesystem::create_directories(tmp / "World of Warcraft" / "_retail_");
  std::filesystem::create_directory_symlink(tmp / "World of Warcraft" / "_retail_", tmp / "link");
  set_program_dir_override(fs::Path("/opt/ondri-data"));
  // The plain path, one with a trailing slash and a link all lead to one folder. text() and path()
  // must keep the spelling given, not the resolved one.
  for (const auto& text :
       {(tmp / "World of Warcraft" / "_retail_").string(),
        (tmp / "World of Warcraft" / "_retail_/").string(), (tmp / "link").string()}) {
    const auto game = InstallationPath::check(text);
    ASSERT_TRUE(game.has_value()) << text << ": " << game.error();
    EXPECT_EQ(game->text(), text);
    EXPECT_EQ(game->path(), fs::Path(text));
    EXPECT_EQ(game->storage_name(), installation_storage_name(text));
    // The overload taking the checked value must name the same folder as the one taking plain
    // text.
    for (auto kind : {StorageKind::backups, StorageKind::exports, StorageKind::pictures,
                      StorageKind::importStaging})
      EXPECT_EQ(installation_storage_dir(*game, kind), installation_storage_dir(text, kind));
  }
  set_program_dir_override(std::nullopt);
}

TEST(InstallationPath, RefusesWhatIsNoFolderWithTheCommandsMessage) {
  testing::TempDir tmp;
  tmp.write("file", "x");
  std::filesystem::create_symlink(tmp / "file", tmp / "file-link");
  std::filesystem::create_directory_symlink(tmp / "gone", tmp / "dangling");
  std::filesystem::create_directories(tmp / "game");
  // Cut at the NUL, the text would name the game folder itself.
  const std::string with_nul = (tmp / "game").string() + std::string("\0/../x", 6);
  // The last text was built with an explicit length of 6; without it the string would end at its
  // leading NUL and the case would test the valid game folder.
  for (const auto& text :
       {(tmp / "file").string(), (tmp / "file-link").string(), (tmp / "dangling").string(),
        (tmp / "missing").string(), std::string(), with_nul}) {
    const auto game = InstallationPath::check(text);
    // Asserted first because error() may not be called on a result that holds a value.
    ASSERT_FALSE(game.has_value()) << text;
    EXPECT_EQ(game.error(), "The selected path is not a valid WoW installation directory: " + text);
  }
}

}  // namespace
}  // namespace ondri::path_rules
