// Wine's registry files (system.reg for HKEY_LOCAL_MACHINE, user.reg for
// HKEY_CURRENT_USER), read as Wine writes them:
//
//   WINE REGISTRY Version 2
//   #arch=win64
//   [Software\\Blizzard Entertainment\\World of Warcraft] 1700000000
//   "InstallPath"="C:\\Program Files (x86)\\World of Warcraft\\"
//   "Launch"=str(2):"%ProgramFiles%\\x"
//   "Dirs"=hex(7):43,00,3a,00,00,00,00,00
//   "Count"=dword:00000001
//
// Strings carry C escapes, \x for UTF-16 code units and octal; hex data may
// continue on the next line after a trailing '\'.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace ondri::platform {

struct RegistryFileKey {
  std::string path;  // as written, '\'-separated, unescaped
  std::vector<std::pair<std::string, RegistryValue>> values;
  // The value of that name without ASCII case; the default value is "".
  const RegistryValue* value(std::string_view name) const;
};

class RegistryFile {
 public:
  // Lines that cannot be read are skipped, as Wine itself does.
  static RegistryFile parse(std::string_view text);

  // "win64" or "win32" from the "#arch=" line; nullopt when absent.
  const std::optional<std::string>& arch() const { return arch_; }
  // The key of that path without ASCII case; nullptr when absent.
  const RegistryFileKey* find(std::string_view key_path) const;
  std::size_t key_count() const { return keys_.size(); }

 private:
  std::optional<std::string> arch_;
  std::unordered_map<std::string, RegistryFileKey> keys_;  // by folded path
};

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace ondri::platform
