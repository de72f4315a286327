/*
 * Checks drive-path parsing against a table of texts, and the lookup without case against a real
 * folder tree.
 */
#include "platform/windows_path.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace ondri::platform {
namespace {

TEST(WindowsPath, ParsesDrivePathsOnly) {
  struct Case {
    std::string_view text;
    std::optional<DrivePath> want;
  };
  // The refused rows cover a drive-relative path, a share, a leading space (which is not trimmed),
  // a path without a drive and a digit in place of the letter.
  const std::vector<Case> cases{
      {"C:\\Program Files (x86)\\World of Warcraft\\",
       DrivePath{'c', {"Program Files (x86)", "World of Warcraft"}}},
      {"d:/Games//WoW/./_retail_", DrivePath{'d', {"Games", "WoW", "_retail_"}}},
      {"C:\\a\\..\\..\\b", DrivePath{'c', {"b"}}},
      {"\\\\?\\C:\\Games", DrivePath{'c', {"Games"}}},
      {"Z:", DrivePath{'z', {}}},
      {"C:relative", std::nullopt},
      {"\\\\server\\share\\wow", std::nullopt},
      {" C:\\Games", std::nullopt},
      {"Games\\WoW", std::nullopt},
      {"1:\\x", std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the row's text to a failure message, since the rows share one check.
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_drive_path(c.text), c.want);
  }
}

TEST(WindowsPath, ResolvesComponentsWithoutCase) {
  testing::TempDir dir;
  // The queries below differ from these names in case, so a result that merely echoed the query
  // would not match.
  dir.write("Program Files (x86)/World of Warcraft/_retail_/Wow.exe", "x");
  EXPECT_EQ(
      resolve_components(dir.path(), {"program files (x86)", "WORLD OF WARCRAFT", "_Retail_"}),
      dir / "Program Files (x86)/World of Warcraft/_retail_");
  // Below a missing component the rest is joined as given.
  EXPECT_EQ(resolve_components(dir.path(), {"program files (x86)", "Missing", "wow"}),
            dir / "Program Files (x86)/Missing/wow");
}

}  // namespace
}  // namespace ondri::platform
