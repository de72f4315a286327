/*
 * Turns two free texts into a local file name: each is reduced to ASCII letters, digits, '_', '.'
 * and '-', the non-empty ones are joined with a dash, and the result is cut before its extension
 * is settled.
 */
#include "package_download/package_download.hpp"
#include "support/text/text.hpp"

namespace ondri::package_download {
namespace {

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

std::string_view trim_dashes_and_dots(std::string_view s) {
  while (!s.empty() && (s.front() == '-' || s.front() == '.')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '-' || s.back() == '.')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string sanitize_file_name_part(std::string_view input) {
  const std::string_view trimmed = text::trim(input);
  std::string out;
  bool in_run = false;
  for (char c : trimmed) {
    // A dash is not kept either, so it joins the run around it: "My UI - v1" gives "My-UI-v1".
    if (kept(c)) {
      out.push_back(c);
      in_run = false;
    } else if (!in_run) {
      out.push_back('-');
      in_run = true;
    }
  }
  for (auto at = out.find(".."); at != std::string::npos; at = out.find("..")) out.erase(at, 1);
  return std::string(trim_dashes_and_dots(out));
}

std::string download_file_name(bool is_restore_point, std::string_view first,
                               std::string_view second) {
  const std::string a = sanitize_file_name_part(first);
  const std::string b = sanitize_file_name_part(second);
  std::string name = !a.empty() && !b.empty() ? a + "-" + b : (!a.empty() ? a : b);
  // The cut can leave a dash or dot at the end, hence the second trim.
  if (name.size() > 80) name.resize(80);
  name = std::string(trim_dashes_and_dots(name));
  if (name.empty()) return is_restore_point ? "restore-point.zip" : "shared-ui.ondri";
  const std::string_view ext = is_restore_point ? "zip" : "ondri";
  const auto dot = name.rfind('.');
  // "UI-1.2" ends in "2", so a package becomes "UI-1.2.ondri"; a restore point's "a.ZIP" stays.
  if (dot != std::string::npos && text::iequals(std::string_view(name).substr(dot + 1), ext))
    return name;
  return name + "." + std::string(ext);
}

}  // namespace ondri::package_download
