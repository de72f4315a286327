/*
 * Answers registry, environment and drive lookups from in-memory maps, and keeps a record of
 * process starts and folder openings. The registry setters and open_registry_key build the same
 * lower-cased map key, which is how key paths match without case. Known folders are read from the
 * environment map, and the three drive lookups share `drives`. FakePlatform hands out its systems
 * as shared pointers and guards its two records with one mutex.
 */
#include "platform/fake_platform.hpp"

#include "platform/windows_path.hpp"
#include "support/text/text.hpp"

namespace ondri::platform {

RegistryValue reg_text(std::string text, std::uint32_t type) { return {type, std::move(text)}; }

void FakeWindows::set_value(Hive hive, RegistryView view, std::string key, std::string value_name,
                            RegistryValue value) {
  // The first value set under a path also creates the key. Values are appended, not replaced, and
  // a lookup takes the first match, so setting one name twice leaves the first value in force.
  keys_[{hive, view, text::ascii_lower(key)}].values.emplace_back(std::move(value_name),
                                                                  std::move(value));
}

void FakeWindows::set_value_both_views(Hive hive, std::string key, std::string value_name,
                                       RegistryValue value) {
  set_value(hive, RegistryView::bits64, key, value_name, value);
  // Moving is left to this second call, because the first still needs the strings and the value
  // intact.
  set_value(hive, RegistryView::bits32, std::move(key), std::move(value_name), std::move(value));
}

void FakeWindows::fail_value(Hive hive, RegistryView view, std::string key, std::string value_name,
                             PlatformError error) {
  // The error sits in the list like a value, so the key itself still opens and only reading this
  // name fails.
  keys_[{hive, view, text::ascii_lower(key)}].values.emplace_back(
      std::move(value_name), std::unexpected(std::move(error)));
}

void FakeWindows::fail_key(Hive hive, RegistryView view, std::string key, PlatformError error) {
  // Creates the key if needed. While the error is set, values stored under the same key can't be
  // reached.
  keys_[{hive, view, text::ascii_lower(key)}].open_error = std::move(error);
}

namespace {

class FakeKey : public RegistryKey {
 public:
  explicit FakeKey(std::vector<std::pair<std::string, Result<RegistryValue>>> values)
      : values_(std::move(values)) {}
  Result<RegistryValue> value(std::string_view name) const override {
    for (const auto& [n, v] : values_) {
      if (text::iequals(n, name)) return v;
    }
    return std::unexpected(PlatformError{PlatformError::Kind::not_found, "value not found"});
  }

 private:
  std::vector<std::pair<std::string, Result<RegistryValue>>> values_;
};

}  // namespace

Result<std::unique_ptr<RegistryKey>> FakeWindows::open_registry_key(Hive hive,
                                                                    std::string_view key_path,
                                                                    RegistryView view) const {
  // Logged before the lookup, in the caller's spelling, so attempts on missing or failing keys
  // show up too.
  opened_keys.push_back(std::string(hive == Hive::local_machine ? "HKLM" : "HKCU") + "|" +
                        (view == RegistryView::bits64 ? "64" : "32") + "|" + std::string(key_path));
  auto it = keys_.find({hive, view, text::ascii_lower(key_path)});
  if (it == keys_.end()) {
    return std::unexpected(PlatformError{PlatformError::Kind::not_found, "key not found"});
  }
  if (it->second.open_error) return std::unexpected(*it->second.open_error);
  // The key gets a copy of the list, so values set later don't appear in a key already open.
  return std::make_unique<FakeKey>(it->second.values);
}

std::optional<std::string> FakeWindows::environment_variable(std::string_view variable) const {
  // The map orders names by case, so find() would miss other spellings. If both "PATH" and "Path"
  // exist, "PATH" sorts first and wins.
  for (const auto& [k, v] : environment) {
    if (text::iequals(k, variable)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> FakeWindows::known_folder(KnownFolder folder) const {
  switch (folder) {
    case KnownFolder::roaming_app_data:
      return environment_variable("APPDATA");
    case KnownFolder::local_app_data:
      return environment_variable("LOCALAPPDATA");
    case KnownFolder::program_data:
      return environment_variable("PROGRAMDATA");
    case KnownFolder::program_files:
      return environment_variable("ProgramFiles");
    case KnownFolder::program_files_x86:
      return environment_variable("ProgramFiles(x86)");
  }
  return std::nullopt;
}

std::uint32_t FakeWindows::logical_drives() const {
  std::uint32_t mask = 0;
  for (const auto& [letter, d] : drives) {
    char l = text::ascii_upper(letter);
    // Bit 0 stands for A, so drives C and D give 4 + 8 = 12. Other characters are skipped to keep
    // the shift within 0 to 25.
    if (l >= 'A' && l <= 'Z') mask |= 1u << (l - 'A');
  }
  return mask;
}

std::uint32_t FakeWindows::drive_type(std::string_view root) const {
  // Only the first two characters count: "C:" and "C:\Games" give the same answer. The letter is
  // upper-cased for the search, so `drives` must be keyed in upper case.
  if (root.size() < 2 || root[1] != ':') return drive_type::no_root_dir;
  auto it = drives.find(text::ascii_upper(root[0]));
  return it == drives.end() ? drive_type::no_root_dir : it->second.type;
}

std::optional<Path> FakeWindows::native_path(std::string_view windows_path) const {
  auto parsed = parse_drive_path(windows_path);
  if (!parsed) return std::nullopt;
  auto it = drives.find(text::ascii_upper(parsed->drive));
  if (it == drives.end()) return std::nullopt;
  return resolve_components(it->second.folder, parsed->components);
}

FakeWindows& FakePlatform::add_system() {
  // Each system has its own allocation, so the returned reference stays valid when the vector
  // grows.
  systems.push_back(std::make_shared<FakeWindows>());
  return *systems.back();
}

std::vector<std::shared_ptr<const WindowsSystem>> FakePlatform::windows_systems() {
  return {systems.begin(), systems.end()};
}

std::expected<void, std::string> FakePlatform::start_process(const Path& program,
                                                             const Path& working_dir) {
  sync::MutexLock lock(mutex_);
  started_.push_back({program, working_dir});
  return start_result;
}

std::expected<void, std::string> FakePlatform::open_in_file_manager(const Path& folder) {
  sync::MutexLock lock(mutex_);
  opened_.push_back(folder);
  return open_result;
}

std::vector<StartedProcess> FakePlatform::started() const {
  // Returns a copy made under the lock, so the caller can walk it while other threads add entries.
  sync::MutexLock lock(mutex_);
  return started_;
}

std::vector<Path> FakePlatform::opened_folders() const {
  sync::MutexLock lock(mutex_);
  return opened_;
}

}  // namespace ondri::platform
