// Picture rules: kinds, the 8 MiB limit, the six-screenshot limit, carried
// pictures, and the data URIs the interface shows.
#include <filesystem>

#include <gtest/gtest.h>

#include "export_engine/internal.hpp"
#include "export_engine/test_support.hpp"

namespace ondri::export_engine {
namespace {

namespace stdfs = std::filesystem;

// Each bad path fails just one check, so its message shows which check refused it.
TEST(PictureRules, KindAndSizeAreCheckedInOrder) {
  testing::TempDir dir;
  const auto exact = dir.write("exact.png", "");
  // Sets the size without writing content. Zero bytes pass as a PNG because only the extension,
  // the file type and the size are examined.
  stdfs::resize_file(exact, kPictureLimit);
  const auto over = dir.write("over.webp", "");
  stdfs::resize_file(over, kPictureLimit + 1);
  // The .png ending carries the folder past the extension check, so that the file type check is
  // what refuses it.
  stdfs::create_directories(dir.path() / "folder.png");

  EXPECT_TRUE(load_export_picture(exact.string(), "01"));
  EXPECT_EQ(load_export_picture(over.string(), "01").error().message,
            "Creating export failed: Picture is larger than 8 MB: " + over.string());
  // The kind is refused before the file is looked at.
  EXPECT_EQ(load_export_picture((dir.path() / "missing.gif").string(), "01").error().message,
            "Creating export failed: Not a supported picture format: " +
                (dir.path() / "missing.gif").string());
  EXPECT_EQ(load_export_picture((dir.path() / "folder.png").string(), "01").error().message,
            "Creating export failed: Not a file: " + (dir.path() / "folder.png").string());
  // The user's file name is replaced by "banner" and only the extension, in lower case, is kept.
  auto banner = load_export_banner(dir.write("Wide.JPEG", "b").string());
  ASSERT_TRUE(banner && *banner);
  EXPECT_EQ((*banner)->archiveName, "screenshots/banner.jpeg");
  // The star unwraps the result, which must be a success; the optional inside it is empty.
  EXPECT_FALSE(*load_export_banner(std::string("   ")));

  EXPECT_EQ(
      read_profile_screenshot_preview(over.string()).error().message,
      "Creating export failed: Not a readable picture within the size limit: " + over.string());
  // The upper-case extension must be lowered first, or the exact comparison in picture_data_uri
  // would label it image/png.
  EXPECT_EQ(*read_profile_screenshot_preview(dir.write("a.JPG", "abc").string()),
            "data:image/jpeg;base64,YWJj");
}

TEST(PictureRules, AtMostSixScreenshots) {
  testing::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 7; ++i)
    paths.push_back(dir.write("s" + std::to_string(i) + ".png", "p").string());
  // The first six of the seven paths are accepted, which puts the border exactly between six and
  // seven.
  auto six = collect_export_screenshots(std::vector<std::string>(paths.begin(), paths.begin() + 6));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->back().archiveName, "screenshots/06.png");
  EXPECT_EQ(collect_export_screenshots(paths).error().message,
            "Creating export failed: A package carries at most 6 screenshots.");
}

// Covers the base64 padding: two bytes end in one "=", one byte in two, three bytes in none, and
// no bytes give an empty payload. The empty extension falls back to image/png.
TEST(PictureRules, DataUriMediaTypes) {
  EXPECT_EQ(picture_data_uri("png", "ab"), "data:image/png;base64,YWI=");
  EXPECT_EQ(picture_data_uri("webp", "a"), "data:image/webp;base64,YQ==");
  EXPECT_EQ(picture_data_uri("jpeg", ""), "data:image/jpeg;base64,");
  EXPECT_EQ(picture_data_uri("", "abc"), "data:image/png;base64,YWJj");
}

TEST(PictureRules, CarryingFromOutsideTheExportsFolderCarriesNothing) {
  test::Installation inst;
  // The file exists, so it is its place outside the exports folder that stops it; its content is
  // never looked at.
  const auto elsewhere = inst.dir().write("elsewhere/x.ondri", "not a zip");
  auto carried = carry_package_pictures(inst.checked(), elsewhere.string());
  EXPECT_TRUE(carried.screenshots.empty());
  EXPECT_FALSE(carried.banner);
  EXPECT_TRUE(carry_package_pictures(inst.checked(), std::nullopt).screenshots.empty());
}

TEST(PictureRules, ThumbnailIsTheFirstListedScreenshotOnly) {
  test::Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  auto s = test::selection({"WTF/Account/A/SavedVariables/x.lua"});
  s.screenshotPaths = {inst.dir().write("one.png", "1").string(),
                       inst.dir().write("two.png", "2").string()};
  auto info = export_wow_profile(inst.checked(), s);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(*read_wow_export_thumbnail(inst.checked(), info->exportPath),
            picture_data_uri("png", "1"));
  // A success that holds nothing: the package is fine and simply has no banner.
  EXPECT_EQ(*read_wow_export_banner(inst.checked(), info->exportPath), std::nullopt);
  // Reading from outside the exports folder is an error, unlike carrying pictures from there,
  // which quietly gives nothing.
  auto outside =
      read_wow_export_thumbnail(inst.checked(), inst.dir().write("o.ondri", "x").string());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().code, ExportEngineErrorCode::invalidExportArchive);
}

}  // namespace
}  // namespace ondri::export_engine
