// The installations and packages of the export and import benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "export_engine/export_engine.hpp"
#include "fixtures/fixtures.hpp"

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
  auto selection = ondri::export_engine::default_export_selection(game);
  if (!selection) {
    fmt::print(stderr, "{}\n", selection.error().message);
    return std::nullopt;
  }
  selection->includeSettings = include_settings;
  selection->profileName = name;
  auto info = ondri::export_engine::export_wow_profile(game, *selection);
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

}  // namespace bench
