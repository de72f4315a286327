/*
 * Turns game path text into a checked value: check() refuses a bad path first, and the private
 * constructor merely stores the parts it is handed.
 */
#include "path_rules/installation.hpp"

#include "path_rules/components.hpp"
#include "path_rules/storage.hpp"

namespace ondri::path_rules {

std::expected<InstallationPath, std::string> InstallationPath::check(std::string text) {
  if (auto valid = validate_game_path(text); !valid) return std::unexpected(valid.error());
  fs::Path path(text);
  // Must follow the validation, since adoption can move stored data, and precede the line that
  // moves `text` away.
  std::string storage_name = adopt_installation_storage(text);
  return InstallationPath(std::move(text), std::move(path), std::move(storage_name));
}

InstallationPath::InstallationPath(std::string text, fs::Path path, std::string storage_name)
    : text_(std::move(text)), path_(std::move(path)), storage_name_(std::move(storage_name)) {}

}  // namespace ondri::path_rules
