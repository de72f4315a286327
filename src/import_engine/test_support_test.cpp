// Shared helpers of the import tests (compiled into the test binary only).
#include "import_engine/test_support.hpp"

#include <chrono>

#include "path_rules/entry_rules.hpp"
#include "path_rules/storage.hpp"

namespace ondri::import_engine::test {

// Gives the import tests a temporary game folder, packages whose manifest agrees with their
// entries, and tree snapshots to compare. A Game points the program folder into its own temporary
// folder and its destructor resets that override, so only one should be alive at a time. Packages
// go through write_package, which has the entries counted before the manifest is added to them.
Game::Game() : game_(dir_.path() / "World of Warcraft" / "_retail_") {
  std::filesystem::create_directories(game_ / "Interface" / "AddOns");
  std::filesystem::create_directories(game_ / "WTF");
  path_rules::set_program_dir_override(dir_.path() / "program");
}

// The body runs before dir_ is destroyed, so the override is gone before the folder it names.
Game::~Game() { path_rules::set_program_dir_override(std::nullopt); }

// The prefix must match the path built in the constructor, or files would land outside the game
// folder.
std::filesystem::path Game::write(const std::string& rel, std::string_view content) const {
  return dir_.write("World of Warcraft/_retail_/" + rel, content);
}

std::vector<RawZipEntry> base_entries() {
  return {RawZipEntry::directory("Interface/"), RawZipEntry::directory("Interface/AddOns/"),
          RawZipEntry::directory("WTF/")};
}

json::Json manifest_for(const std::vector<RawZipEntry>& entries) {
  std::vector<PackageEntry> accepted;
  for (const auto& e : entries) {
    const bool dir = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
    auto path = classify_import_entry_path(e.name, dir);
    // Entries the import's path rules reject are not counted in the manifest.
    if (!path) continue;
    // A size set on the entry takes precedence over the real length of its content.
    accepted.push_back(PackageEntry{*path, 0, e.size.value_or(e.content.size()), dir});
  }
  std::uint64_t wtf_files = 0, sv_files = 0, sv_bytes = 0;
  for (const auto& e : accepted) {
    // SavedVariables files are a subset of the WTF files. The staging tests' package() gives 4 WTF
    // files, 2 of them SavedVariables, with 4 + 5,242,880 = 5,242,884 bytes.
    if (e.isDirectory || !path_rules::is_wtf_path(e.relativePath)) continue;
    ++wtf_files;
    if (path_rules::has_saved_variables_component(e.relativePath)) {
      ++sv_files;
      sv_bytes += e.sizeBytes;
    }
  }
  json::Json m = json::Json::object();
  m["formatVersion"] = 1;
  m["packageKind"] = "ondri-profile";
  m["packageName"] = "Test.ondri";
  m["createdAtUnix"] = 1700000000;
  m["gameVersionLabel"] = "_retail_";
  m["profileName"] = "Test";
  m["sharedAddons"] = json::Json::array();
  m["enabledAddonFolders"] = json::Json::array();
  m["shareProfileKey"] = "";
  json::Json meta = json::Json::object();
  meta["includes"] = {"Interface/AddOns", "WTF"};
  meta["addonDirectories"] = count_addon_directories(accepted);
  meta["savedVariablesFiles"] = sv_files;
  meta["savedVariablesBytes"] = sv_bytes;
  meta["wtfFiles"] = wtf_files;
  meta["wtfDirectories"] = count_wtf_directories(accepted);
  meta["settingsAddonCount"] = 0;
  meta["validation"] = {{"requiredRoots", {"Interface", "WTF"}},
                        {"containsSavedVariables", sv_files > 0}};
  m["metadata"] = meta;
  return m;
}

RawZipEntry manifest_entry(const json::Json& manifest) {
  return RawZipEntry::file(std::string(kImportManifestName), json::indented(manifest));
}

std::vector<RawZipEntry> with_manifest(std::vector<RawZipEntry> entries) {
  entries.push_back(manifest_entry(manifest_for(entries)));
  return entries;
}

std::filesystem::path write_package(const std::filesystem::path& path,
                                    std::vector<RawZipEntry> entries) {
  ondri::testing::write_raw_zip(path, with_manifest(std::move(entries)));
  return path;
}

TreeSnapshot snapshot(const std::filesystem::path& root) {
  TreeSnapshot out;
  // A missing root gives an empty snapshot instead of an exception.
  if (!std::filesystem::exists(root)) return out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    // Error codes keep one unreadable path from ending the walk. Anything but a regular file is
    // recorded with size 0.
    std::error_code ec;
    const auto size = it->is_regular_file(ec) ? it->file_size(ec) : 0;
    const auto time = it->last_write_time(ec).time_since_epoch().count();
    out[it->path().string()] = {size, static_cast<std::int64_t>(time)};
  }
  return out;
}

}  // namespace ondri::import_engine::test
