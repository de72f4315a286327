/*
 * Finds a product's version in the `.build.info` table, taking the first row that settles the
 * answer. The file is read whole and checked as UTF-8, then cut into views of its non-blank lines.
 * The first of these is the header, which gives the column positions; the rows after it are read
 * by position alone. The views point into the caller's text, so the result is copied out as a
 * string.
 */
#include "wow_detection/build_info/build_info.hpp"

#include "support/fs/fs.hpp"
#include "support/log/log.hpp"
#include "support/text/text.hpp"

namespace ondri::wow_detection::build_info {

std::vector<std::string> split_to_list(std::string_view line, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto cut = line.find(separator, start);
    if (cut == std::string_view::npos) {
      out.emplace_back(line.substr(start));
      return out;
    }
    out.emplace_back(line.substr(start, cut - start));
    // With the separator last, start equals line.size(); find then fails and substr yields the
    // empty last cell.
    start = cut + 1;
  }
}

std::vector<std::string> build_info_header_names(std::string_view header) {
  auto cells = split_to_list(header, '|');
  for (auto& c : cells) {
    if (auto bang = c.find('!'); bang != std::string::npos) c.resize(bang);
  }
  return cells;
}

std::optional<std::string> build_info_version(std::string_view text,
                                              std::span<const std::string_view> product_codes) {
  std::vector<std::string_view> lines;
  // The `<=` admits start == text.size(), reached after a final '\n'; that extra empty line is
  // dropped as blank.
  for (std::size_t start = 0; start <= text.size();) {
    auto nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!text::is_blank(line)) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (lines.empty()) return std::nullopt;

  std::optional<std::size_t> product, version, active;
  const auto names = build_info_header_names(lines.front());
  // There is no early exit, so a repeated column name leaves its last position.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "Product") product = i;
    if (names[i] == "Version") version = i;
    if (names[i] == "Active") active = i;
  }
  if (!product || !version) return std::nullopt;

  std::optional<std::string> fallback;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const auto cells = split_to_list(lines[n], '|');
    // A short row of any product ends the whole search and discards a fallback already found.
    if (*product >= cells.size()) return std::nullopt;
    const auto code = text::trim(cells[*product]);
    bool matches = false;
    for (auto want : product_codes) matches = matches || text::iequals(code, want);
    if (!matches) continue;
    if (*version >= cells.size()) return std::nullopt;
    const auto v = text::trim(cells[*version]);
    if (v.empty()) continue;
    // Only "0" means inactive: a row without this column or cell counts as active.
    if (active && *active < cells.size() && text::trim(cells[*active]) == "0") {
      if (!fallback) fallback = std::string(v);
      continue;
    }
    return std::string(v);
  }
  return fallback;
}

std::optional<std::string> read_build_info_version(
    const std::filesystem::path& root, std::span<const std::string_view> product_codes) {
  static const auto logger = log::module("wow_detection::build_info");
  const auto file = fs::find_child(root, ".build.info", false).value_or(root / ".build.info");
  auto body = fs::read_file(file);
  if (!body) {
    logger->debug("Could not read {}: {}", file.string(), fs::error_text(body.error()));
    return std::nullopt;
  }
  if (!text::is_valid_utf8(*body)) {
    logger->debug("Could not read {}: {}", file.string(), "stream did not contain valid UTF-8");
    return std::nullopt;
  }
  return build_info_version(*body, product_codes);
}

}  // namespace ondri::wow_detection::build_info
