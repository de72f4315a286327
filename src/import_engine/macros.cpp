/*
 * Reads the text of a macros cache into blocks and builds one merged text from two of them. Both
 * sides of a merge pass through the same strict parser, and a failure on either side yields
 * nothing, so a caller gets a complete text or none. The installed text is carried over byte for
 * byte; only the package's blocks are written anew from their parsed fields.
 */
#include "import_engine/macros.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "support/text/text.hpp"

namespace ondri::import_engine {

namespace {

constexpr std::size_t kIdDigits = 16;
// The largest identifier a header can hold: a larger one would make the
// merged file one that its reader (and the game's) refuses.
constexpr std::uint64_t kMaxId = 9'999'999'999'999'999;

// The lines are views into text, so they live no longer than it does. A final line feed opens no
// extra empty line, and a CR is dropped only before a line feed: "a\r\nb\r" gives "a" and "b\r".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    const bool last = lf == std::string_view::npos;
    if (last) lf = text.size();
    std::string_view line = text.substr(pos, lf - pos);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = lf + 1;
  }
  return lines;
}

// VER <version> <16 digits> "<name>" "<icon>"
std::optional<MacroBlock> parse_header(std::string_view line) {
  if (!line.starts_with("VER ")) return std::nullopt;
  std::string_view rest = line.substr(4);
  const std::size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  MacroBlock m;
  m.version = std::string(rest.substr(0, blank));
  rest.remove_prefix(blank + 1);
  // At least one character must follow the digits, which also keeps the loop below inside the
  // view.
  if (rest.size() < kIdDigits + 1) return std::nullopt;
  std::uint64_t id = 0;
  for (std::size_t i = 0; i < kIdDigits; ++i) {
    const char c = rest[i];
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  m.idText = std::string(rest.substr(0, kIdDigits));
  m.id = id;
  rest.remove_prefix(kIdDigits);
  // A seventeenth digit is refused here, because a blank and a quote must follow the sixteenth
  // directly.
  if (!rest.starts_with(" \"")) return std::nullopt;
  rest.remove_prefix(2);
  const std::size_t name_end = rest.find('"');
  if (name_end == std::string_view::npos) return std::nullopt;
  m.name = std::string(rest.substr(0, name_end));
  rest.remove_prefix(name_end + 1);
  // Without the size test, a rest of only blank and quote would take its opening quote for the
  // closing one, and size - 3 would wrap around. An empty icon leaves exactly three characters.
  if (!rest.starts_with(" \"") || rest.size() < 3 || rest.back() != '"') return std::nullopt;
  const std::string_view icon = rest.substr(2, rest.size() - 3);
  if (icon.find('"') != std::string_view::npos) return std::nullopt;
  m.icon = std::string(icon);
  return m;
}

}  // namespace

std::optional<std::vector<MacroBlock>> parse_macros_cache(std::string_view text) {
  std::vector<MacroBlock> out;
  std::optional<MacroBlock> open;
  for (const auto line : split_lines(text)) {
    // Inside a macro each line but an exact END is body, even a blank one or one that looks like a
    // header.
    if (open) {
      if (line == "END") {
        out.push_back(std::move(*open));
        open.reset();
      } else {
        open->bodyLines.emplace_back(line);
      }
      continue;
    }
    if (text::trim(line).empty()) continue;
    open = parse_header(line);
    if (!open) return std::nullopt;
  }
  if (open) return std::nullopt;
  return out;
}

std::optional<std::string> merge_macros_cache(std::string_view installed,
                                              std::string_view package) {
  auto mine = parse_macros_cache(installed);
  auto theirs = parse_macros_cache(package);
  if (!mine || !theirs) return std::nullopt;
  std::unordered_set<std::string> names;
  std::unordered_set<std::uint64_t> ids;
  std::uint64_t counter = 0;
  for (const auto& m : *mine) {
    names.insert(text::unicode_lower(m.name));
    ids.insert(m.id);
    counter = std::max(counter, m.id);
  }
  // The package's identifiers count too, so a new number cannot collide with a later package
  // macro. Installed 1 and 7 with package 7 and 8 start the counter at 8: the first becomes 9, the
  // second keeps 8.
  for (const auto& m : *theirs) counter = std::max(counter, m.id);
  std::vector<MacroBlock> added;
  for (auto m : *theirs) {
    // Only installed names are in the set, so two package macros of one name are both added.
    if (names.contains(text::unicode_lower(m.name))) continue;
    if (ids.contains(m.id)) {
      // This gives up the whole merge, including macros already gathered, as a 17-digit identifier
      // would not parse again.
      if (counter >= kMaxId) return std::nullopt;
      ++counter;
      m.id = counter;
      m.idText = fmt::format("{:0{}}", counter, kIdDigits);
    }
    ids.insert(m.id);
    added.push_back(std::move(m));
  }
  if (added.empty()) return std::nullopt;
  std::string out(installed);
  if (!out.empty() && !out.ends_with('\n')) out += '\n';
  for (const auto& m : added) {
    out += fmt::format("VER {} {} \"{}\" \"{}\"\n", m.version, m.idText, m.name, m.icon);
    for (const auto& line : m.bodyLines) {
      out += line;
      out += '\n';
    }
    out += "END\n";
  }
  return out;
}

}  // namespace ondri::import_engine
