// Moves and copies AddOn profile bindings between characters inside
// SavedVariables files, without a Lua parser: the scans know lines, quoted
// strings, "--" comments and braces only (no long brackets), and a rewrite is
// a list of text edits applied to a copy of the text.
//
// A character key is "<character> - <realm>"; keys and profile names are
// looked up in their bracket form ["..."] with '\' and '"' escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fs/fs.hpp"

namespace ondri::profile_keys {

struct LuaTableSpan {
  std::string name;
  std::size_t bodyStart = 0;  // just after the opening brace
  std::size_t bodyEnd = 0;    // the closing brace
  bool operator==(const LuaTableSpan&) const = default;
};

// A body (or, for find_table_entry, an entry): [start, end).
struct TextSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const TextSpan&) const = default;
  auto operator<=>(const TextSpan&) const = default;
};

struct TextEdit {
  std::size_t start = 0;
  std::size_t end = 0;  // equal to start for an insertion
  std::string replacement;
};

struct RewrittenText {
  std::string text;
  std::uint64_t count = 0;
  bool operator==(const RewrittenText&) const = default;
};

struct FailedWrite {
  fs::Path path;
  std::string error;
};

struct ProfileKeyRebindOutcome {
  std::vector<fs::Path> changedFiles;
  std::uint64_t changedFileCount = 0;
  std::uint64_t writtenFileCount = 0;
  std::uint64_t skippedFileCount = 0;
  // Every changed file whose new text could not be written; the file itself
  // is untouched (writes go through a temporary sibling). A caller that wrote
  // must treat a non-empty list as a failure and roll back.
  std::vector<FailedWrite> failedWrites;
};

// ["<key>"] with '\' doubled, then '"' escaped.
std::string profile_key_literal(std::string_view key);

// Top-level-looking table starts (`NAME = {` alone on a line), nested ones
// included, in line order; tables whose end is not found are left out.
std::vector<LuaTableSpan> find_lua_tables(std::string_view text);
// The closing brace matching the opening brace at `open`.
std::optional<std::size_t> find_lua_table_end(std::string_view text, std::size_t open);
// Start and end of the line holding `pos` (the end excludes LF and a CR before it).
std::pair<std::size_t, std::size_t> profile_keys_line_bounds(std::string_view text,
                                                             std::size_t pos);
// Bodies of the tables ["name"] = { and ['name'] = { directly found inside
// `body` (the brace at most 256 bytes after the name), sorted, without repeats.
std::vector<TextSpan> find_named_subtables(std::string_view text, TextSpan body,
                                           std::string_view name);
// The entry ["name"] = {...} (with a directly following comma) at depth 0 of
// `body`; `name` is given as written in the file.
std::optional<TextSpan> find_table_entry(std::string_view text, TextSpan body,
                                         std::string_view name);
// Applies edits highest start first; nothing when two edits overlap.
std::optional<std::string> apply_text_edits(std::string_view text, std::vector<TextEdit> edits);

// Binds `target` to the profile `source` is bound to in every profileKeys
// table; the count is the number of tables changed. A key in a comment binds
// nothing, and of two bindings of one key the last counts, as in Lua. Nothing for equal keys, a
// text without the source key, source and target bound on one line, or a
// binding on the line of its table's own brace.
std::optional<RewrittenText> copy_profile_key_binding(std::string_view text,
                                                      std::string_view source,
                                                      std::string_view target);

struct RebindOptions {
  // A larger file is not read (it counts as skipped). Memory does not grow
  // with a file's size: files are read through small windows.
  std::uint64_t maxFileBytes = UINT64_MAX;
  // Files (by name) passed over unread and uncounted.
  std::vector<std::string> skipNames;
  // The folder `folder` names, held open from the game folder down without
  // following links: its files are then opened, written and renamed relative
  // to it, so a link put on the way since it was checked is refused, never
  // followed.
  const fs::Dir* into = nullptr;
};

// copy_profile_key_binding over every *.lua file of one folder (not
// recursive); with `write` the new texts replace the files safely.
ProfileKeyRebindOutcome rebind_profile_keys_in_dir(const fs::Path& folder, std::string_view source,
                                                   std::string_view target, bool write,
                                                   const RebindOptions& options = {});

// Merges the profile `source` is bound to in `package` into `installed`'s
// tables of the same name and binds `target` to it; the count is the number
// of profile tables changed. Nothing when the target's installed binding
// shares a line with its table's brace.
std::optional<RewrittenText> assign_profile_key_bindings(std::string_view installed,
                                                         std::string_view package,
                                                         std::string_view source,
                                                         std::string_view target);

}  // namespace ondri::profile_keys
