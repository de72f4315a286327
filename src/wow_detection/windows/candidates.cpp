/*
 * Collects the places where the game might be installed, as paths that may not exist. Each source
 * reads one Windows system and returns Windows path texts; installation_candidate_paths runs the
 * sources over the platform's systems and translates the texts to host paths. The sources share no
 * state, and an unreadable key, value or file is logged and skipped, so one failure does not stop
 * the others. Duplicates are left in for the caller to remove.
 */
#include "wow_detection/windows/candidates.hpp"

#include <algorithm>

#include "platform/platform.hpp"
#include "support/fs/fs.hpp"
#include "support/log/log.hpp"
#include "support/text/text.hpp"

namespace ondri::wow_detection::windows {
namespace {

using platform::Hive;
using platform::RegistryView;

const auto& logger() {
  static const auto l = log::module("wow_detection::windows");
  return l;
}

constexpr std::array<std::pair<Hive, std::string_view>, 2> kHives{
    {{Hive::local_machine, "HKLM"}, {Hive::current_user, "HKCU"}}};
constexpr std::array<std::string_view, 2> kKeyPaths{
    "SOFTWARE\\Blizzard Entertainment\\World of Warcraft",
    "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft"};
constexpr std::array<RegistryView, 2> kViews{RegistryView::bits64, RegistryView::bits32};
// The order here is the order of the candidates from one key.
constexpr std::array<std::string_view, 3> kValueNames{"InstallPath", "InstallLocation", "Path"};

constexpr std::array<std::string_view, 6> kDriveFolders{"World of Warcraft",
                                                        "Games\\World of Warcraft",
                                                        "Blizzard\\World of Warcraft",
                                                        "Battle.net\\World of Warcraft",
                                                        "Program Files\\World of Warcraft",
                                                        "Program Files (x86)\\World of Warcraft"};

bool is_sep(char c) { return c == '\\' || c == '/'; }

// The first character is not tested, so "1:\x" passes while "C:" fails on length.
bool looks_like_drive_path(std::string_view s) {
  return s.size() >= 3 && s[1] == ':' && is_sep(s[2]);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string join_windows(std::string_view base, std::string_view child) {
  std::string out(base);
  if (!out.empty() && !is_sep(out.back())) out.push_back('\\');
  out.append(child);
  return out;
}

// The registry's text types as one text: a multi-string's strings joined
// by line feeds, trailing NULs dropped, nothing expanded.
std::optional<std::string> value_text(const platform::RegistryValue& v) {
  if (!platform::reg_type::is_text(v.type)) return std::nullopt;
  std::string s = v.data;
  while (!s.empty() && s.back() == '\0') s.pop_back();
  // Done after the trailing NULs are gone, or the terminators would turn into line feeds at the
  // end of the text.
  if (v.type == platform::reg_type::multi_sz) std::replace(s.begin(), s.end(), '\0', '\n');
  return s;
}

}  // namespace

std::vector<std::string> registry_candidates(const platform::WindowsSystem& system) {
  std::vector<std::string> out;
  for (const auto& [hive, hive_name] : kHives) {
    for (auto key_path : kKeyPaths) {
      for (auto view : kViews) {
        auto key = system.open_registry_key(hive, key_path, view);
        if (!key) {
          // A missing key or value is the normal case and stays out of the log.
          if (!key.error().not_found()) {
            logger()->warn("Could not read {}\\{}: {}", hive_name, key_path, key.error().message);
          }
          continue;
        }
        for (auto value_name : kValueNames) {
          auto value = (*key)->value(value_name);
          if (!value) {
            if (!value.error().not_found()) {
              logger()->warn("Could not read {} from {}\\{}: {}", value_name, hive_name, key_path,
                             value.error().message);
            }
            continue;
          }
          auto text = value_text(*value);
          if (!text) {
            logger()->warn("Could not read {} from {}\\{}: {}", value_name, hive_name, key_path,
                           fmt::format("unsupported registry value type {}", value->type));
            continue;
          }
          // Blank text is dropped, but other text keeps its surrounding blanks.
          if (text::is_blank(*text)) continue;
          logger()->debug("Found WoW registry candidate in {}\\{}", hive_name, key_path);
          out.push_back(std::move(*text));
        }
      }
    }
  }
  return out;
}

// The name is that of the nearest enclosing member. Arrays pass it down unchanged, so a string in
// the array "installs" is judged by that name; objects replace it with each member's own.
void collect_config_install_paths(const json::Value& value, std::optional<std::string_view> name,
                                  std::vector<std::string>& found) {
  if (value.is_string()) {
    // A string at the top level has no name to judge it by.
    if (!name) return;
    const std::string lower = text::ascii_lower(*name);
    const bool named = lower.find("path") != std::string::npos ||
                       lower.find("install") != std::string::npos ||
                       lower.find("directory") != std::string::npos;
    if (named && looks_like_drive_path(value.as_string())) found.push_back(value.as_string());
  } else if (value.is_array()) {
    for (const auto& element : value.as_array()) collect_config_install_paths(element, name, found);
  } else if (value.is_object()) {
    // Members in ascending byte order of their names; a name given twice
    // keeps the file's order among its copies.
    std::vector<const json::Member*> members;
    // Sorts pointers so the members stay where they are; they remain valid because value is not
    // changed meanwhile.
    for (const auto& m : value.as_object()) members.push_back(&m);
    std::stable_sort(
        members.begin(), members.end(),
        [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
    for (const auto* m : members) collect_config_install_paths(m->second, m->first, found);
  }
}

std::vector<std::string> config_candidates(const platform::WindowsSystem& system) {
  std::vector<std::string> out;
  for (const char* variable : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"}) {
    auto folder = system.environment_variable(variable);
    if (!folder) continue;
    auto file = system.native_path(join_windows(*folder, "Battle.net\\Battle.net.config"));
    if (!file) continue;
    auto s = fs::status(*file, fs::Follow::yes);
    // A missing file, or a folder of that name, is skipped without a log line.
    if (!s || !s->is_file()) continue;
    auto body = fs::read_file(*file);
    if (!body) {
      logger()->warn("Could not read {}: {}", file->string(), fs::error_text(body.error()));
      continue;
    }
    // Checked before parsing, so one bad byte rejects the whole file.
    if (!text::is_valid_utf8(*body)) {
      logger()->warn("Could not read {}: {}", file->string(), "stream did not contain valid UTF-8");
      continue;
    }
    auto parsed = json::parse(*body);
    if (!parsed) {
      logger()->warn("Could not parse {}: {}", file->string(), parsed.error());
      continue;
    }
    collect_config_install_paths(*parsed, std::nullopt, out);
  }
  return out;
}

// The runs are views into bytes, so the caller must keep the buffer alive while using them.
std::vector<std::string_view> printable_runs(std::string_view bytes) {
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  bool in_run = false;
  // Goes one step past the end: that step counts as not printable and closes a run that reaches
  // the last byte.
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fail
    // the first comparison, otherwise the second.
    const bool printable = i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x7E;
    if (printable && !in_run) {
      start = i;
      in_run = true;
    } else if (!printable && in_run) {
      runs.push_back(bytes.substr(start, i - start));
      in_run = false;
    }
  }
  return runs;
}

void product_db_path_candidate(std::string_view run, std::vector<std::string>& found) {
  // A length byte of 32 is a space, so trimming removes it along with other blanks.
  const std::string_view trimmed = text::trim(run);
  if (looks_like_drive_path(trimmed)) {
    found.emplace_back(trimmed);
    return;
  }
  // The database stores each path behind its length byte, and for paths of
  // 33 to 126 bytes that byte is printable and joins the run ("(C:/…" for a
  // 40-byte path); the path itself starts at the drive letter.
  for (std::size_t i = 0; i + 2 < trimmed.size(); ++i) {
    if (is_ascii_letter(trimmed[i]) && trimmed[i + 1] == ':' && is_sep(trimmed[i + 2])) {
      found.emplace_back(text::trim(trimmed.substr(i)));
      return;
    }
  }
}

std::vector<std::string> product_db_candidates(const platform::WindowsSystem& system) {
  std::vector<std::string> out;
  auto program_data = system.environment_variable("PROGRAMDATA");
  if (!program_data) return out;
  const std::string windows_file = join_windows(*program_data, "Battle.net\\Agent\\product.db");
  auto file = system.native_path(windows_file);
  if (!file) return out;
  auto s = fs::status(*file, fs::Follow::yes);
  if (!s) {
    logger()->warn("Could not inspect {}: {}", file->string(), fs::error_text(s.error()));
    return out;
  }
  // No database is an ordinary case and gets no warning.
  if (!s->exists()) return out;
  if (s->size > kMaxProductDbBytes) {
    logger()->warn("Skipping unexpectedly large Battle.net product database {}", file->string());
    return out;
  }
  // The limit is passed again because the file can grow after its size was read.
  auto body = fs::read_file(*file, kMaxProductDbBytes);
  if (!body) {
    logger()->warn("Could not read {}: {}", file->string(), fs::error_text(body.error()));
    return out;
  }
  // The body has to outlive the loop, since the runs point into it; the paths added to out are
  // copies.
  for (auto run : printable_runs(*body)) product_db_path_candidate(run, out);
  return out;
}

std::vector<std::string> program_files_candidates(const platform::WindowsSystem& system) {
  std::vector<std::string> out;
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
    if (auto folder = system.environment_variable(variable)) {
      out.push_back(join_windows(*folder, "World of Warcraft"));
    }
  }
  return out;
}

// Bit 0 stands for A:, so for C: the index is 2 and the bit tested is 4. The drive's type is asked
// for after that test, so absent letters cost no query.
std::optional<std::string> usable_drive_root(const platform::WindowsSystem& system,
                                             std::uint32_t mask, int index, char letter) {
  if ((mask & (1u << index)) == 0) return std::nullopt;
  std::string root{letter, ':', '\\'};
  const auto type = system.drive_type(root);
  if (type != platform::drive_type::removable && type != platform::drive_type::fixed) {
    return std::nullopt;
  }
  return root;
}

std::vector<std::string> logical_drive_roots(const platform::WindowsSystem& system) {
  std::vector<std::string> out;
  const std::uint32_t mask = system.logical_drives();
  // Goes from A to Z, which fixes the order of the drive candidates.
  for (int i = 0; i < 26; ++i) {
    if (auto root = usable_drive_root(system, mask, i, static_cast<char>('A' + i))) {
      out.push_back(std::move(*root));
    }
  }
  return out;
}

// Pairs every usable root with every folder without checking that the result exists, so two drives
// give 12 texts.
std::vector<std::string> drive_candidates(const platform::WindowsSystem& system) {
  std::vector<std::string> out;
  for (const auto& root : logical_drive_roots(system)) {
    for (auto folder : kDriveFolders) out.push_back(join_windows(root, folder));
  }
  return out;
}

std::vector<std::filesystem::path> installation_candidate_paths(platform::Platform& platform) {
  const auto systems = platform.windows_systems();
  using Source = std::vector<std::string> (*)(const platform::WindowsSystem&);
  constexpr std::array<Source, 5> kSources{registry_candidates, config_candidates,
                                           product_db_candidates, program_files_candidates,
                                           drive_candidates};
  std::vector<std::filesystem::path> out;
  // Sources are the outer loop, so the registry paths of all systems come before the first
  // configuration path.
  for (Source source : kSources) {
    for (const auto& system : systems) {
      for (const auto& text : source(*system)) {
        // A text that cannot be translated becomes an empty path. It still counts in the size of
        // the list, and installation_roots gives no roots for it.
        out.push_back(system->native_path(text).value_or(std::filesystem::path()));
      }
    }
  }
  return out;
}

}  // namespace ondri::wow_detection::windows
