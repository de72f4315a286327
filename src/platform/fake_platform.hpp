// A platform made of plain data, for tests: Windows systems with registry
// values, environment variables and drives mapped onto test folders, a
// process list, and records of every process start and folder opening.
#pragma once

#include <map>
#include <mutex>
#include <tuple>

#include "platform/platform.hpp"
#include "support/sync/sync.hpp"

namespace ondri::platform {

class FakeWindows : public WindowsSystem {
 public:
  struct Drive {
    Path folder;  // where "X:\" lies on this machine
    std::uint32_t type = drive_type::fixed;
  };

  std::string name = "fake Windows";
  // Registry values by hive, view, key path (without case) and value name.
  void set_value(Hive hive, RegistryView view, std::string key, std::string value_name,
                 RegistryValue value);
  // The same value in both views, as a 32-bit key reached either way.
  void set_value_both_views(Hive hive, std::string key, std::string value_name,
                            RegistryValue value);
  // A value that cannot be read, and a key that cannot be opened.
  void fail_value(Hive hive, RegistryView view, std::string key, std::string value_name,
                  PlatformError error);
  void fail_key(Hive hive, RegistryView view, std::string key, PlatformError error);
  std::map<std::string, std::string> environment;  // names compare without case
  std::map<char, Drive> drives;                    // by upper-case letter

  std::string description() const override { return name; }
  Result<std::unique_ptr<RegistryKey>> open_registry_key(Hive hive, std::string_view key_path,
                                                         RegistryView view) const override;
  std::optional<std::string> environment_variable(std::string_view name) const override;
  std::optional<std::string> known_folder(KnownFolder folder) const override;
  std::uint32_t logical_drives() const override;
  std::uint32_t drive_type(std::string_view root) const override;
  std::optional<Path> native_path(std::string_view windows_path) const override;

  // Every key opened, in order: "HKLM|64|SOFTWARE\...".
  mutable std::vector<std::string> opened_keys;

 private:
  using KeyId = std::tuple<Hive, RegistryView, std::string>;
  struct Key {
    std::optional<PlatformError> open_error;
    std::vector<std::pair<std::string, Result<RegistryValue>>> values;
  };
  std::map<KeyId, Key> keys_;
};

struct StartedProcess {
  Path program;
  Path working_dir;
  bool operator==(const StartedProcess&) const = default;
};

class FakePlatform : public Platform {
 public:
  std::vector<std::shared_ptr<FakeWindows>> systems;
  Result<std::vector<ProcessEntry>> process_list = std::vector<ProcessEntry>{};
  // What start_process answers; every call is recorded either way.
  std::expected<void, std::string> start_result;
  std::expected<void, std::string> open_result;

  FakeWindows& add_system();

  std::vector<std::shared_ptr<const WindowsSystem>> windows_systems() override;
  Result<std::vector<ProcessEntry>> processes() override { return process_list; }
  std::expected<void, std::string> start_process(const Path& program,
                                                 const Path& working_dir) override;
  std::expected<void, std::string> open_in_file_manager(const Path& folder) override;

  std::vector<StartedProcess> started() const;
  std::vector<Path> opened_folders() const;

 private:
  mutable sync::Mutex mutex_;
  std::vector<StartedProcess> started_ ONDRI_GUARDED_BY(mutex_);
  std::vector<Path> opened_ ONDRI_GUARDED_BY(mutex_);
};

// A text registry value (REG_SZ unless told).
RegistryValue reg_text(std::string text, std::uint32_t type = reg_type::sz);

}  // namespace ondri::platform
