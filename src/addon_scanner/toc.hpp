// The .toc grammar: "## Key: Value" lines, comma lists and the title's
// escape codes. Pure text rules; they never fail, every input yields fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondri::addon_scanner {

struct TocFields {
  std::optional<std::string> title;
  std::optional<std::string> version;
  std::optional<std::string> author;
  std::optional<std::string> wagoId;
  std::optional<std::uint64_t> curseProjectId;
  std::vector<std::string> dependencies;
  std::vector<std::string> requiredDeps;
  std::vector<std::string> optionalDeps;
  bool operator==(const TocFields&) const = default;
};

// Reads a .toc text line by line, so a file can be fed in pieces without
// holding it whole. Lines are split at LF with a CR before it dropped; bytes
// that are not UTF-8 are replaced per line, which gives the same text as
// replacing them in the whole file (a line feed always ends a bad sequence).
class TocParser {
 public:
  // Feeds raw bytes; call finish() after the last piece.
  void feed(std::string_view bytes);
  void finish();
  const TocFields& fields() const { return fields_; }

  // One line without its line end.
  void line(std::string_view raw);

 private:
  TocFields fields_;
  std::string pending_;  // the unfinished line, when it can matter
  bool pending_started_ = false;
  bool pending_relevant_ = true;  // false once the line cannot be a "##" line
};

TocFields parse_toc_file(std::string_view text);
std::vector<std::string> split_toc_list(std::string_view value);
std::string clean_toc_title(std::string_view title);

// The decimal value of "x-curse-project-id": an optional '+', digits only,
// no overflow.
std::optional<std::uint64_t> parse_curse_project_id(std::string_view value);

}  // namespace ondri::addon_scanner
