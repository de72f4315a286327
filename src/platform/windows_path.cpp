/*
 * Splits a Windows path text into a drive letter and cleaned components, then walks such
 * components down a native folder. Parsing works on the text alone; the walk asks the disk for one
 * component at a time until the first miss.
 */
#include "platform/windows_path.hpp"

#include "support/fs/fs.hpp"
#include "support/text/text.hpp"

namespace ondri::platform {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<DrivePath> parse_drive_path(std::string_view s) {
  // The long-path prefix names the same file as the plain drive path.
  if (s.size() >= 4 && is_sep(s[0]) && is_sep(s[1]) && s[2] == '?' && is_sep(s[3])) {
    s.remove_prefix(4);
  }
  if (s.size() < 2 || !is_letter(s[0]) || s[1] != ':') return std::nullopt;
  if (s.size() > 2 && !is_sep(s[2])) return std::nullopt;
  DrivePath out;
  out.drive = text::ascii_lower(s[0]);
  std::size_t i = 2;
  while (i < s.size()) {
    while (i < s.size() && is_sep(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !is_sep(s[j])) ++j;
    std::string_view part = s.substr(i, j - i);
    if (part == "..") {
      // A ".." at the drive's root is dropped: in "C:\a\..\..\b" the first one removes "a", the
      // second finds nothing to remove, and "b" remains.
      if (!out.components.empty()) out.components.pop_back();
    } else if (!part.empty() && part != ".") {
      out.components.emplace_back(part);
    }
    i = j;
  }
  return out;
}

std::filesystem::path resolve_components(const std::filesystem::path& root,
                                         const std::vector<std::string>& components) {
  std::filesystem::path current = root;
  bool exists = true;
  for (const auto& c : components) {
    if (exists) {
      if (auto found = fs::find_child(current, c)) {
        current = std::move(*found);
        continue;
      }
      // From here on nothing is looked up, as a missing folder has no children to match.
      exists = false;
    }
    current /= c;
  }
  return current;
}

}  // namespace ondri::platform
