/*
 * Checks URLs through GLib and edits the user's XDG files so that the desktop passes links of the
 * program's schemes to it. The command-line check and the link opener's check both begin with
 * url_scheme, so text that GLib rejects goes no further in either. Registration settles the
 * desktop entry first, then changes mimeapps.list in memory and writes it once at the end, so an
 * earlier failure leaves that list untouched. No state is kept between calls.
 */
#include "framework/links.hpp"

#include <glib.h>

#include <sstream>

#include "support/fs/fs.hpp"

namespace ondri::framework {
namespace {

std::string quote_exec_arg(const std::string& arg) {
  // Desktop Entry quoting: double quotes around, with ", `, $ and \ escaped.
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view text) {
  std::string s(text);
  // c_str() ends at the first NUL for GLib, so without this check only the part before it would be
  // judged.
  if (s.find('\0') != std::string::npos) return std::nullopt;
  if (!g_uri_is_valid(s.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
  const char* scheme = g_uri_peek_scheme(s.c_str());  // interned, lower-cased
  if (!scheme) return std::nullopt;
  return std::string(scheme);
}

std::optional<std::string> deep_link_from_args(std::span<const std::string> args,
                                               std::span<const std::string> schemes) {
  if (args.size() != 2) return std::nullopt;
  auto scheme = url_scheme(args[1]);
  if (!scheme) return std::nullopt;
  // The parsed scheme is lower-case but a configured one may not be, hence the comparison without
  // case. The argument is returned as it was given.
  for (const auto& s : schemes)
    if (g_ascii_strcasecmp(s.c_str(), scheme->c_str()) == 0) return args[1];
  return std::nullopt;
}

std::expected<void, std::string> register_url_schemes(const SchemeRegistration& r) {
  auto apps = r.data_home / "applications";
  if (auto ok = fs::create_directories(apps); !ok) return std::unexpected(ok.error().message());
  const std::string desktop_name = r.identifier + ".desktop";
  std::string mime;
  // Schemes "a" and "b" give "x-scheme-handler/a;x-scheme-handler/b;". The removal branch below
  // looks for this same text.
  for (const auto& s : r.schemes) mime += "x-scheme-handler/" + s + ";";
  // Removal compares everything but the Exec value, so an entry naming another executable path
  // still matches, while one with other schemes or another product name stays.
  if (r.write_entry) {
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + r.product_name +
                        "\nExec=" + quote_exec_arg(r.executable.string()) +
                        " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
    if (auto ok = fs::write_file_atomic(apps / desktop_name, entry); !ok)
      return std::unexpected("cannot write " + (apps / desktop_name).string() + ": " +
                             ok.error().message());
  } else if (auto old = fs::read_file(apps / desktop_name, 64u << 10);
             old &&
             old->starts_with("[Desktop Entry]\nType=Application\nName=" + r.product_name +
                              "\nExec=") &&
             old->find("\nNoDisplay=true\nMimeType=" + mime + "\n") != std::string::npos) {
    // Only the entry this program writes, never one the user made.
    (void)fs::remove_file(apps / desktop_name);
  }

  if (auto ok = fs::create_directories(r.config_home); !ok)
    return std::unexpected(ok.error().message());
  auto list_path = r.config_home / "mimeapps.list";
  // A missing list counts as empty. Any other read error must stop here, or the write below would
  // replace the user's list with these lines alone.
  std::string existing;
  if (auto text = fs::read_file(list_path, 4u << 20); text)
    existing = std::move(*text);
  else if (text.error() != std::errc::no_such_file_or_directory)
    return std::unexpected("cannot read " + list_path.string() + ": " + text.error().message());

  auto lines = split_lines(existing);
  // Each scheme scans afresh because the one before may have inserted lines, or the very section
  // this one needs.
  for (const auto& scheme : r.schemes) {
    const std::string key = "x-scheme-handler/" + scheme + "=";
    const std::string line = key + desktop_name;
    bool in_defaults = false, placed = false;
    // One past the section's last line: the next header's index, or the line count when the
    // section runs to the end. A repeated section header moves it to the later section.
    std::size_t defaults_end = lines.size();
    bool have_defaults = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].empty() && lines[i][0] == '[') {
        if (in_defaults) defaults_end = i;
        in_defaults = lines[i] == "[Default Applications]";
        if (in_defaults) {
          have_defaults = true;
          defaults_end = lines.size();
        }
        continue;
      }
      // The key ends in "=", so scheme "a" does not match a line for "ab". Repeated lines are all
      // replaced; the same key in other sections is left alone.
      if (in_defaults && lines[i].starts_with(key)) {
        lines[i] = line;
        placed = true;
      }
    }
    if (placed) continue;
    if (!have_defaults) {
      if (!lines.empty() && !lines.back().empty()) lines.push_back("");
      lines.push_back("[Default Applications]");
      lines.push_back(line);
    } else {
      // Insert after the last non-empty line of the section.
      std::size_t at = defaults_end;
      while (at > 0 && lines[at - 1].empty()) --at;
      // With the header at 0, an entry at 1, a blank at 2 and the next header at 3, `at` goes from
      // 3 to 2 and the new line lands before the blank. The section's own header is not empty, so
      // the search cannot pass it.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    }
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  if (auto ok = fs::write_file_atomic(list_path, out); !ok)
    return std::unexpected("cannot write " + list_path.string() + ": " + ok.error().message());
  return {};
}

std::expected<void, std::string> check_open_url(std::string_view url) {
  auto scheme = url_scheme(url);
  if (scheme && *scheme == "https") {
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    // The host string belongs to `uri`, so it is examined before the unref. A missing and an empty
    // host are both refused.
    bool has_host = uri && g_uri_get_host(uri) && *g_uri_get_host(uri);
    if (uri) g_uri_unref(uri);
    if (has_host) return {};
  }
  return std::unexpected("Not allowed to open url " + std::string(url));
}

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> out;
  std::istringstream in{std::string(uri_list)};
  for (std::string line; std::getline(in, line);) {
    // Lines of a uri-list end in CRLF, and getline removes only the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    char* path = g_filename_from_uri(line.c_str(), nullptr, nullptr);
    if (!path) continue;
    out.emplace_back(path);
    g_free(path);
  }
  return out;
}

}  // namespace ondri::framework
