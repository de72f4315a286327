/*
 * Checks the rules of listings.hpp against real files in temporary folders and against plain
 * lists. The folder tests write files, list them through listing() and compare bare file names
 * through names(), so the temporary folder's own path never enters an expectation. Vectors are
 * compared in order, so those expectations also lean on the order list_dir returns.
 */
#include "path_rules/listings.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace ondri::path_rules {
namespace {

using ondri::testing::TempDir;

std::vector<std::string> names(const std::vector<fs::Path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

std::vector<fs::DirEntry> listing(const fs::Path& dir) {
  return fs::list_dir(dir, fs::Follow::yes).value();
}

TEST(FolderListings, CloneSourceFilesSkipCopiesChecksumsAndFolders) {
  TempDir tmp;
  // Byte 0xff occurs in no UTF-8 text, which makes the last name invalid; Old.OLD shows that the
  // backup ending is matched without case.
  for (auto n : {"ElvUI.lua", "ElvUI.lua.bak", "Old.OLD", "cache.md5", "bad\xff.lua"})
    tmp.write(n, "x");
  std::filesystem::create_directories(tmp / "sub");
  std::filesystem::create_symlink(tmp / "ElvUI.lua", tmp / "Linked.lua");
  // The target is never created, so following this link finds no file, unlike Linked.lua, which
  // leads to one.
  std::filesystem::create_symlink(tmp / "gone", tmp / "Dangling.lua");
  EXPECT_EQ(names(list_clone_source_files(listing(tmp.path()))),
            (std::vector<std::string>{"ElvUI.lua", "Linked.lua"}));
}

TEST(FolderListings, SettingsFolderDropsExcludedCategories) {
  TempDir tmp;
  for (auto n : {"chat-cache.txt", "layout-local.txt", "notes.txt", "cache.md5"}) tmp.write(n, "x");
  const std::vector<SettingsCategory> excluded{SettingsCategory::chat};
  EXPECT_EQ(names(list_clone_settings_folder_files(listing(tmp.path()), excluded)),
            (std::vector<std::string>{"layout-local.txt", "notes.txt"}));
  EXPECT_TRUE(clone_settings_file_filter(excluded, "/x/macros-cache.txt"));
  EXPECT_FALSE(clone_settings_file_filter(excluded, "/x/Chat-Cache.TXT"));
}

TEST(FolderListings, TocFilesByExtension) {
  TempDir tmp;
  // readme.toc.txt ends in txt, .toc has only a leading dot, and in a..toc the last dot does not
  // lead, so that one counts.
  for (auto n : {"ElvUI.TOC", "ElvUI_Mainline.toc", "readme.toc.txt", ".toc", "a..toc"})
    tmp.write(n, "x");
  std::filesystem::create_directories(tmp / "x.toc");
  EXPECT_EQ(names(list_installed_toc_files(listing(tmp.path()))),
            (std::vector<std::string>{"ElvUI.TOC", "ElvUI_Mainline.toc", "a..toc"}));
}

TEST(KeepExistingFiles, KeepsFilesBelowTheBaseOnly) {
  TempDir tmp;
  tmp.write("game/WTF/Config.wtf", "x");
  tmp.write("secret.txt", "x");
  std::filesystem::create_directories(tmp / "game/WTF/Account");
  // secret.txt does exist, so its two spellings are dropped for leaving the base, not for being
  // missing. The backslash spelling is returned as written.
  const std::vector<std::string> paths{"WTF/Config.wtf", "WTF\\Config.wtf",
                                       "WTF/Account",    "WTF/missing.txt",
                                       "../secret.txt",  (tmp / "secret.txt").string()};
  EXPECT_EQ(keep_existing_files(paths, tmp / "game"),
            (std::vector<std::string>{"WTF/Config.wtf", "WTF\\Config.wtf"}));
}

TEST(TextLists, TrimmedStringsAndBackupNameParts) {
  const std::vector<std::string> tags{" Raid ", "", "   ", "PvP", "\u3000Mythic+\u00a0"};
  EXPECT_EQ(trimmed_non_empty_strings(tags), (std::vector<std::string>{"Raid", "PvP", "Mythic+"}));
  EXPECT_EQ(collect_backup_name_parts("WTF//Account/ACC/"),
            (std::vector<std::string>{"WTF", "Account", "ACC"}));
  EXPECT_TRUE(collect_backup_name_parts("").empty());
}

struct Job {
  JobState state;
  int id;
};

TEST(JobLists, FinishedPositionsAndSnapshots) {
  const std::vector<Job> jobs{{JobState::running, 1},
                              {JobState::completed, 2},
                              {JobState::running, 3},
                              {JobState::failed, 4}};
  // Job is named because a vector does not let the compiler deduce the span's element type.
  EXPECT_EQ(finished_job_positions<Job>(jobs), (std::vector<std::size_t>{1, 3}));
  const auto ids = job_snapshots<Job>(jobs, [](const Job& j) { return j.id * 10; });
  EXPECT_EQ(ids, (std::vector<int>{10, 20, 30, 40}));
}

}  // namespace
}  // namespace ondri::path_rules
