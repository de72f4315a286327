#include "export_engine/game_rules.hpp"

#include <unistd.h>

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "support/text/text.hpp"

namespace ondri::export_engine::rules {

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::array<std::string_view, 22> kWindowsReservedNames{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool is_reserved_stem(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  for (auto r : kWindowsReservedNames) {
    if (text::iequals(stem, r)) return true;
  }
  return false;
}

std::mutex g_program_dir_mutex;
std::optional<fs::Path> g_program_dir_override;  // guarded by g_program_dir_mutex

}  // namespace

std::vector<Component> windows_components(std::string_view s) {
  std::vector<Component> out;
  std::size_t i = 0;
  bool verbatim = false;
  bool anchored = false;
  if (s.size() >= 2 && is_sep(s[0]) && is_sep(s[1])) {
    // \\server\share, \\.\device or \\?\verbatim: the prefix runs to the
    // separator after its second piece (or its first, for devices).
    verbatim = s.size() >= 3 && s[2] == '?';
    std::size_t j = 2;
    int pieces = (s.size() >= 3 && (s[2] == '.' || s[2] == '?')) ? 1 : 2;
    for (int p = 0; p < pieces && j <= s.size(); ++p) {
      while (j < s.size() && !is_sep(s[j])) ++j;
      if (p + 1 < pieces && j < s.size()) ++j;
    }
    out.push_back({ComponentKind::prefix, std::string(s.substr(0, j))});
    i = j;
    anchored = true;
  } else if (s.size() >= 2 && is_ascii_letter(s[0]) && s[1] == ':') {
    out.push_back({ComponentKind::prefix, std::string(s.substr(0, 2))});
    i = 2;
    anchored = true;
  }
  if (i < s.size() && is_sep(s[i])) {
    out.push_back({ComponentKind::root, std::string(1, s[i])});
    ++i;
    anchored = true;
  }
  bool first = true;
  while (i <= s.size()) {
    std::size_t j = i;
    while (j < s.size() && (verbatim ? s[j] != '\\' : !is_sep(s[j]))) ++j;
    std::string_view piece = s.substr(i, j - i);
    if (!piece.empty()) {
      if (piece == ".") {
        if (verbatim || (first && !anchored)) out.push_back({ComponentKind::current, "."});
      } else if (piece == "..") {
        out.push_back({ComponentKind::parent, ".."});
      } else {
        out.push_back({ComponentKind::normal, std::string(piece)});
      }
      first = false;
    }
    if (j >= s.size()) break;
    i = j + 1;
  }
  return out;
}

std::optional<SettingsCategory> classify_wtf_file(std::string_view file_name) {
  struct Row {
    std::string_view name;
    SettingsCategory category;
  };
  static constexpr std::array<Row, 9> kTable{{
      {"layout-local.txt", SettingsCategory::layout},
      {"edit-mode-cache-account.txt", SettingsCategory::layout},
      {"edit-mode-cache-character.txt", SettingsCategory::layout},
      {"bindings-cache.wtf", SettingsCategory::keybindings},
      {"macros-cache.txt", SettingsCategory::macros},
      {"chat-cache.txt", SettingsCategory::chat},
      {"config.wtf", SettingsCategory::gameSettings},
      {"config-cache.wtf", SettingsCategory::gameSettings},
      {"addons.txt", SettingsCategory::enabledAddons},
  }};
  const std::string lower = text::ascii_lower(file_name);
  for (const auto& row : kTable) {
    if (lower == row.name) return row.category;
  }
  return std::nullopt;
}

bool is_cache_md5(std::string_view file_name) { return text::iequals(file_name, "cache.md5"); }

bool is_backup_or_old_file(std::string_view file_name) {
  return file_name.size() >= 4 &&
         (text::iends_with(file_name, ".bak") || text::iends_with(file_name, ".old"));
}

std::expected<void, PathRuleError> validate_character_target(const CharacterTarget& target) {
  const std::array<std::pair<std::string_view, const std::string*>, 3> names{
      {{"account", &target.accountName},
       {"realm", &target.realmName},
       {"character", &target.characterName}}};
  for (const auto& [kind, name] : names) {
    const std::string_view trimmed = text::trim(*name);
    if (trimmed.empty()) return std::unexpected(PathRuleError{fmt::format("A {} name is required.", kind)});
    if (trimmed.size() != name->size())
      return std::unexpected(
          PathRuleError{fmt::format("The {} name has leading or trailing spaces: {}", kind, *name)});
    auto parts = windows_components(*name);
    if (parts.size() != 1 || parts[0].kind != ComponentKind::normal)
      return std::unexpected(
          PathRuleError{fmt::format("The {} name is not a plain folder name: {}", kind, *name)});
    if (is_reserved_stem(*name))
      return std::unexpected(
          PathRuleError{fmt::format("The {} name is reserved by Windows: {}", kind, *name)});
  }
  return {};
}

namespace {

std::expected<std::vector<std::string>, PathRuleError> split_package_entry_path(std::string_view entry) {
  std::string copy(entry);
  for (char& c : copy)
    if (c == '\\') c = '/';
  if (text::trim(copy).empty()) return std::unexpected(PathRuleError{"Empty package entry."});
  std::vector<std::string> parts;
  for (auto& c : windows_components(copy)) {
    if (c.kind == ComponentKind::current) continue;
    if (c.kind != ComponentKind::normal)
      return std::unexpected(PathRuleError{fmt::format("Unsupported package entry path: {}", entry)});
    parts.push_back(std::move(c.text));
  }
  if (parts.empty())
    return std::unexpected(PathRuleError{fmt::format("Package entry has no usable path: {}", entry)});
  return parts;
}

bool is_account_cache_file(std::string_view name) {
  return text::iequals(name, "edit-mode-cache-account.txt") || text::iequals(name, "bindings-cache.wtf");
}

}  // namespace

std::optional<SettingsEntry> classify_character_wtf_path(std::string_view path,
                                                         const CharacterTarget& t) {
  auto parts = split_package_entry_path(path);
  if (!parts) return std::nullopt;
  const auto& p = *parts;
  if (p.size() < 3 || !text::iequals(p[0], "WTF") || !text::iequals(p[1], "Account") ||
      !text::iequals(p[2], t.accountName))
    return std::nullopt;
  switch (p.size()) {
    case 4:
      if (is_account_cache_file(p[3])) return SettingsEntry{SettingsFileKind::accountFile, p[3]};
      break;
    case 5:
      if (text::iequals(p[3], "SavedVariables"))
        return SettingsEntry{SettingsFileKind::accountSavedVariables, p[4]};
      break;
    case 6:
      if (text::iequals(p[3], t.realmName) && text::iequals(p[4], t.characterName))
        return SettingsEntry{SettingsFileKind::characterFile, p[5]};
      break;
    case 7:
      if (text::iequals(p[3], t.realmName) && text::iequals(p[4], t.characterName) &&
          text::iequals(p[5], "SavedVariables"))
        return SettingsEntry{SettingsFileKind::characterSavedVariables, p[6]};
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::expected<SettingsEntry, PathRuleError> parse_settings_entry_path(std::string_view entry) {
  auto parts = split_package_entry_path(entry);
  if (!parts) return std::unexpected(parts.error());
  const auto& p = *parts;
  if (p.size() == 4 && p[0] == "settings" && p[1] == "character" && p[2] == "SavedVariables")
    return SettingsEntry{SettingsFileKind::characterSavedVariables, p[3]};
  if (p.size() == 3 && p[0] == "settings") {
    if (p[1] == "account-file" && is_account_cache_file(p[2]))
      return SettingsEntry{SettingsFileKind::accountFile, p[2]};
    if (p[1] == "character") return SettingsEntry{SettingsFileKind::characterFile, p[2]};
    if (p[1] == "account") return SettingsEntry{SettingsFileKind::accountSavedVariables, p[2]};
  }
  return std::unexpected(PathRuleError{fmt::format("Unsupported package entry: {}", entry)});
}

std::string safe_folder_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back('_');
      ++i;
    } else if (c == 0xC2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      out.push_back('_');  // U+0080..U+009F
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
      ++i;
    }
  }
  std::string trimmed(text::trim(out));
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.pop_back();
  if (trimmed.empty()) return "unknown";
  return trimmed;
}

void set_program_dir_for_tests(std::optional<fs::Path> dir) {
  std::lock_guard lock(g_program_dir_mutex);
  g_program_dir_override = std::move(dir);
}

std::expected<fs::Path, std::string> program_dir() {
  {
    std::lock_guard lock(g_program_dir_mutex);
    if (g_program_dir_override) return *g_program_dir_override;
  }
  if (const char* env = std::getenv("ONDRI_PROGRAM_DIR"); env && *env) return fs::Path(env);
  std::error_code ec;
  fs::Path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fs::error_text(ec));
  if (!exe.has_parent_path()) return std::unexpected("Could not resolve the Ondri program directory.");
  return exe.parent_path();
}

std::expected<fs::Path, std::string> installation_storage_dir(std::string_view game_path,
                                                              std::string_view kind) {
  auto base = program_dir();
  if (!base) return std::unexpected(base.error());
  std::string label = "unknown";
  auto parts = windows_components(game_path);
  if (!parts.empty() && parts.back().kind == ComponentKind::normal &&
      text::is_valid_utf8(parts.back().text))
    label = safe_folder_name(parts.back().text);
  std::string key = text::lossy_utf8(game_path);
  for (char& c : key) c = c == '/' ? '\\' : text::ascii_lower(c);
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return *base / fs::Path(std::string(kind)) / fs::Path(fmt::format("{}-{:016x}", label, h));
}

}  // namespace ondri::export_engine::rules
