// The operating-system services that game detection, the game launch and the
// folder openers need: the Windows registry, environment and known folders,
// logical drives, the process list, process creation and the file manager.
//
// The game is a Windows program. On Linux it runs inside Wine prefixes, and
// every Windows source the detection reads is a plain file there, so the
// Windows side is modelled as a list of `WindowsSystem`s (one per prefix on
// Linux), each with its own registry, environment and drives, and with the
// translation of its Windows paths to native paths. The machine-wide
// services (processes, process start, file manager) sit on `Platform`.
//
// `current()` is the platform of this process: the Linux one over Wine
// prefixes, unless a test has installed a fake with `ScopedPlatform`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondri::platform {

using Path = std::filesystem::path;

struct PlatformError {
  enum class Kind : std::uint8_t { not_found, failed };
  Kind kind = Kind::failed;
  std::string message;  // the platform's error text
  bool not_found() const { return kind == Kind::not_found; }
  bool operator==(const PlatformError&) const = default;
};

template <typename T>
using Result = std::expected<T, PlatformError>;

enum class Hive : std::uint8_t { local_machine, current_user };
// KEY_WOW64_64KEY and KEY_WOW64_32KEY: which half of a 64-bit registry.
enum class RegistryView : std::uint8_t { bits64, bits32 };

// Registry value types by their Windows numbers.
namespace reg_type {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t sz = 1;
inline constexpr std::uint32_t expand_sz = 2;
inline constexpr std::uint32_t binary = 3;
inline constexpr std::uint32_t dword = 4;
inline constexpr std::uint32_t multi_sz = 7;
inline constexpr std::uint32_t qword = 11;
constexpr bool is_text(std::uint32_t t) { return t == sz || t == expand_sz || t == multi_sz; }
}  // namespace reg_type

struct RegistryValue {
  std::uint32_t type = reg_type::none;
  // Text types: the stored characters as UTF-8 (unpaired surrogates become
  // U+FFFD), embedded and trailing NULs kept as stored; a multi-string is its
  // strings each ended by a NUL. Other types: the raw bytes.
  std::string data;
  bool operator==(const RegistryValue&) const = default;
};

// An open registry key; closed when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Value names compare without ASCII case, as Windows does.
  virtual Result<RegistryValue> value(std::string_view name) const = 0;
};

// GetDriveTypeW's answers.
namespace drive_type {
inline constexpr std::uint32_t unknown = 0;
inline constexpr std::uint32_t no_root_dir = 1;
inline constexpr std::uint32_t removable = 2;
inline constexpr std::uint32_t fixed = 3;
inline constexpr std::uint32_t remote = 4;
inline constexpr std::uint32_t cdrom = 5;
inline constexpr std::uint32_t ramdisk = 6;
}  // namespace drive_type

enum class KnownFolder : std::uint8_t {
  roaming_app_data,  // APPDATA
  local_app_data,    // LOCALAPPDATA
  program_data,      // PROGRAMDATA
  program_files,     // ProgramFiles
  program_files_x86  // ProgramFiles(x86), 64-bit systems only
};

// One Windows system whose files this machine can reach.
class WindowsSystem {
 public:
  virtual ~WindowsSystem() = default;
  // For log lines: "Wine prefix /home/me/.wine".
  virtual std::string description() const = 0;

  // RegOpenKeyExW: key paths are '\'-separated and compare without case.
  // A key that does not exist is Kind::not_found.
  virtual Result<std::unique_ptr<RegistryKey>> open_registry_key(Hive hive,
                                                                 std::string_view key_path,
                                                                 RegistryView view) const = 0;

  // The process environment a Windows program of this system would see, for
  // the variables this system knows (never the host's own environment).
  virtual std::optional<std::string> environment_variable(std::string_view name) const = 0;
  // A known folder as a Windows path.
  virtual std::optional<std::string> known_folder(KnownFolder folder) const = 0;

  // GetLogicalDrives: bit 0 is A:, bit 25 is Z:.
  virtual std::uint32_t logical_drives() const = 0;
  // GetDriveTypeW on a root such as "C:\".
  virtual std::uint32_t drive_type(std::string_view root) const = 0;

  // The native path of a Windows path of this system ("C:\Games\World of
  // Warcraft", '/' also separates), each component spelled as on disk when it
  // exists there without case; nullopt when the path has no drive this system
  // maps (relative paths, shares, unknown letters).
  virtual std::optional<Path> native_path(std::string_view windows_path) const = 0;
};

struct ProcessEntry {
  std::uint32_t id = 0;
  // The names the process is known by, the most telling first. On Windows
  // this is the executable's file name alone; on Linux the last component of
  // the program as started (argv[0]), the image file's name and the kernel's
  // short name, without repeats.
  std::vector<std::string> names;
  bool operator==(const ProcessEntry&) const = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The Windows systems of this machine, found afresh on every call.
  virtual std::vector<std::shared_ptr<const WindowsSystem>> windows_systems() = 0;

  // A snapshot of the running processes, in the system's order.
  virtual Result<std::vector<ProcessEntry>> processes() = 0;

  // Starts `program` with no arguments in `working_dir` with this program's
  // environment and standard streams, and does not wait for it. The error is
  // the platform's text.
  virtual std::expected<void, std::string> start_process(const Path& program,
                                                         const Path& working_dir) = 0;

  // Shows a folder in the desktop's file manager; does not wait for it.
  virtual std::expected<void, std::string> open_in_file_manager(const Path& folder) = 0;
};

// The platform of this process.
Platform& current();

// Installs `p` as `current()` for the scope's life (tests).
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& p);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

// Shows `folder` in the file manager through `current()`.
inline std::expected<void, std::string> open_in_file_manager(const Path& folder) {
  return current().open_in_file_manager(folder);
}

}  // namespace ondri::platform
