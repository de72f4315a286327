// The game's Edit Mode layout caches as lists of tokens, so a layout can be
// carried from one account to another and a character pointed at it. Only
// the layout names and each layout's extent are interpreted; every other
// token is carried verbatim. Written files are the tokens joined by single
// blanks and ended by one NUL byte.
//
// Account cache (edit-mode-cache-account.txt): version (u32), N (u64), N
// header tokens, then layouts: L (1..128, the name's length in characters),
// the name's words, S (u64), and S system groups of 9 tokens (numbers 1-5,
// a non-number 6, numbers 7-9) with an optional non-number 10th.
// Character cache (edit-mode-cache-character.txt): a first token, then one
// layout index per slot, where index p + 2 names account layout p.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondri::edit_mode {

struct EditModeLayout {
  std::string name;                 // words separated by single blanks
  std::vector<std::string> tokens;  // from L to the end of the last group
  bool operator==(const EditModeLayout&) const = default;
};

struct EditModeAccountCache {
  std::vector<std::string> headerTokens;  // the first N + 2 tokens
  std::vector<EditModeLayout> layouts;
  bool operator==(const EditModeAccountCache&) const = default;
};

// Runs of characters that are neither Unicode White_Space nor NUL.
std::vector<std::string> split_whitespace_tokens(std::string_view text);

// Optional '+', ASCII digits, within range.
std::optional<std::uint64_t> parse_token_u64(std::string_view token);
std::optional<std::uint32_t> parse_token_u32(std::string_view token);
// Optional '+' or '-', ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_token_i64(std::string_view token);
// A decimal floating-point number (sign, digits, fraction, exponent) or
// inf, infinity, nan in any case; no hex, no blanks, no locale.
bool is_number_token(std::string_view token);

std::optional<EditModeAccountCache> parse_edit_mode_layouts(std::string_view text);
std::string join_edit_mode_tokens(const EditModeAccountCache& cache);
// A copy of layout `position` under `new_name` (white space collapsed, cut
// to 128 characters); the cache is not changed.
std::optional<EditModeLayout> edit_mode_layout_name(const EditModeAccountCache& cache,
                                                    std::uint64_t position,
                                                    std::string_view new_name);
std::uint64_t push_edit_mode_layout(EditModeAccountCache& cache, EditModeLayout layout);

// The layout index the character's slots use most (ties: first seen).
std::optional<std::int64_t> most_used_edit_mode_layout(std::string_view character_cache);
// Points every slot at `index`; the first token is kept as written.
std::optional<std::string> set_edit_mode_active_layouts(std::string_view character_cache,
                                                        std::uint64_t index);

}  // namespace ondri::edit_mode
