// The installations and packages of the export and import benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "export_engine/export_engine.hpp"
#include "fixtures/fixtures.hpp"
#include "import_engine/package.hpp"
#include "support/zip/zip.hpp"

namespace bench {

// Two accounts of two realms of three characters and 24 AddOns with no
// leftovers; each SavedVariables file about savedvariables_bytes.
inline ondri::fixtures::FixtureSpec profile_spec(std::uint64_t savedvariables_bytes,
                                                 std::uint64_t seed = 1) {
  return {.accounts = 2,
          .realms = 2,
          .characters = 3,
          .addons = 24,
          .savedvariables_bytes = savedvariables_bytes,
          .seed = seed,
          .leftovers = false};
}

// Exports the installation's default selection as a profile of that name
// and returns the package, or says why not on stderr.
inline std::optional<std::string> export_package(const std::string& game, const std::string& name,
                                                 bool include_settings) {
  auto installation = ondri::path_rules::InstallationPath::check(game);
  if (!installation) {
    fmt::print(stderr, "{}\n", installation.error());
    return std::nullopt;
  }
  auto selection = ondri::export_engine::default_export_selection(*installation);
  if (!selection) {
    fmt::print(stderr, "{}\n", selection.error().message);
    return std::nullopt;
  }
  selection->includeSettings = include_settings;
  selection->profileName = name;
  auto info = ondri::export_engine::export_wow_profile(*installation, *selection);
  if (!info) {
    fmt::print(stderr, "{}\n", info.error().message);
    return std::nullopt;
  }
  return info->exportPath;
}

// A package of one installation, settings included, and another player's
// installation of the same shape to import it onto.
struct ImportFixture {
  ondri::fixtures::FixtureInstallation source, other;
  std::string package;
};

// Made below root, whose program/ becomes this process's ONDRI_PROGRAM_DIR
// (the package goes there). The package lands near ONDRI_IMPORT_BENCH_MB
// (200 by default) MB: fixture SavedVariables deflate about 7 to 1.
inline std::optional<ImportFixture> build_import_fixture(const std::filesystem::path& root) {
  std::filesystem::create_directories(root);
  setenv("ONDRI_PROGRAM_DIR", (root / "program").c_str(), 1);
  const std::uint64_t package_bytes = env_u64("ONDRI_IMPORT_BENCH_MB", 200) * 1000 * 1000;
  const std::uint64_t per_file = package_bytes * 70 / 10 / 60;
  ImportFixture f{ondri::fixtures::build_installation(root / "source", profile_spec(per_file, 11)),
                  ondri::fixtures::build_installation(root / "other", profile_spec(per_file, 12)),
                  {}};
  auto package = export_package(f.source.game_path.string(), "Bench Profile", true);
  if (!package) return std::nullopt;
  f.package = std::move(*package);
  return f;
}

// One file of a many-entry package.
struct ManyEntryFile {
  std::string name;
  std::string text;
};

// Writes the three folders every package has, `files` in their order and a
// manifest whose statistics match them; false, with the reason on stderr,
// when it fails.
inline bool write_many_entry_package(const std::filesystem::path& path,
                                     const std::vector<ManyEntryFile>& files) {
  namespace im = ondri::import_engine;
  auto writer = ondri::zip::Writer::create(path, {.exclusive = false});
  if (!writer) {
    fmt::print(stderr, "{}\n", writer.error().message);
    return false;
  }
  std::vector<im::PackageEntry> accepted;
  auto fail = [](const ondri::zip::Error& e) {
    fmt::print(stderr, "{}\n", e.message);
    return false;
  };
  for (const char* d : {"Interface/", "Interface/AddOns/", "WTF/"}) {
    if (auto r = writer->add_directory(d); !r) return fail(r.error());
    accepted.push_back({std::string(d, std::strlen(d) - 1), 0, 0, true});
  }
  std::uint64_t wtf_files = 0, sv_files = 0, sv_bytes = 0;
  for (const auto& f : files) {
    if (auto r = writer->add_bytes(f.name, f.text); !r) return fail(r.error());
    accepted.push_back({f.name, 0, f.text.size(), false});
    if (!f.name.starts_with("WTF/")) continue;
    ++wtf_files;
    if (f.name.find("/SavedVariables/") == std::string::npos) continue;
    ++sv_files;
    sv_bytes += f.text.size();
  }
  const std::string manifest = fmt::format(
      R"({{
  "formatVersion": 1,
  "packageKind": "ondri-profile",
  "packageName": "Many.ondri",
  "createdAtUnix": 1700000000,
  "gameVersionLabel": "_retail_",
  "profileName": "Many",
  "metadata": {{
    "includes": ["Interface/AddOns", "WTF"],
    "addonDirectories": {0},
    "savedVariablesFiles": {1},
    "savedVariablesBytes": {2},
    "wtfFiles": {3},
    "wtfDirectories": {4},
    "validation": {{"requiredRoots": ["Interface", "WTF"], "containsSavedVariables": {5}}}
  }}
}})",
      im::count_addon_directories(accepted), sv_files, sv_bytes, wtf_files,
      im::count_wtf_directories(accepted), sv_files > 0);
  if (auto r = writer->add_bytes(std::string(im::kImportManifestName), manifest); !r)
    return fail(r.error());
  if (auto r = writer->finish(); !r) return fail(r.error());
  return true;
}

// A package of `entries` entries in all, the most an import admits being
// 100,000: the three folders every package has, small account-wide and
// character SavedVariables files of one account (25 realms of 40
// characters of up to 100 files each), folder by folder, and the manifest.
// Written with the program's own zip writer.
inline bool build_many_entry_package(const std::filesystem::path& path, std::uint64_t entries) {
  std::vector<ManyEntryFile> files;
  const std::uint64_t count = entries > 4 ? entries - 4 : 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto realm = i / 4000, character = i / 100 % 40, file = i % 100;
    files.push_back(
        {fmt::format("WTF/Account/BENCH/Realm{:02}/Char{:02}/SavedVariables/AddOn{:03}.lua", realm,
                     character, file),
         fmt::format("AddOn{0:03}DB = {{\n\t[\"profileKeys\"] = {{\n\t\t[\"Char{1:02} - "
                     "Realm{2:02}\"] = \"Default\",\n\t}},\n\t[\"scale\"] = {3},\n}}\n",
                     file, character, realm, i)});
  }
  return write_many_entry_package(path, files);
}

// A package of `entries` entries whose files are spread round 10,000
// folders (each next file in the next folder, as a packer that lists by
// file name rather than by folder would write them), each file a few bytes
// (under 1 MB in all): half the folders below 50 AddOns, each with its
// .toc, half below the characters of one account.
inline bool build_spread_entry_package(const std::filesystem::path& path, std::uint64_t entries) {
  constexpr std::uint64_t kAddons = 50, kFolders = 10'000;
  std::vector<ManyEntryFile> files;
  for (std::uint64_t a = 0; a < kAddons; ++a)
    files.push_back({fmt::format("Interface/AddOns/Spread{0:02}/Spread{0:02}.toc", a),
                     "## Interface: 110000\n"});
  const std::uint64_t count = entries > 4 + kAddons ? entries - 4 - kAddons : 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t folder = i % kFolders, n = i / kFolders;
    const std::string name =
        folder < kFolders / 2
            ? fmt::format("Interface/AddOns/Spread{:02}/Part{:03}/file{:02}.lua", folder % kAddons,
                          folder / kAddons, n)
            : fmt::format("WTF/Account/SPREAD/Realm{:02}/Char{:02}/SavedVariables/file{:02}.lua",
                          (folder - kFolders / 2) / 100, folder % 100, n);
    files.push_back({name, fmt::format("v={}\n", i)});
  }
  return write_many_entry_package(path, files);
}

}  // namespace bench
