// The Edit Mode layout caches. Input: a layout name (one line), then a cache
// text, read both as an account cache and as a character cache. An account
// cache read is written back to the same tokens, and a layout carried under a
// new name reads back as it was added.
#include "edit_mode/edit_mode.hpp"
#include "fuzz.hpp"
#include "support/text/text.hpp"

namespace em = ondri::edit_mode;
using ondri::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [name, cache_text] = ondri::fuzz::first_line(ondri::fuzz::text(data, size));

  if (auto cache = em::parse_edit_mode_layouts(cache_text)) {
    auto reread = em::parse_edit_mode_layouts(em::join_edit_mode_tokens(*cache));
    require(reread && *reread == *cache, "an account cache written back reads the same");
    // The name comes from the interface, which only sends valid text.
    if (!cache->layouts.empty() && ondri::text::is_valid_utf8(name)) {
      if (auto copy = em::edit_mode_layout_name(*cache, cache->layouts.size() - 1, name)) {
        em::push_edit_mode_layout(*cache, *copy);
        auto carried = em::parse_edit_mode_layouts(em::join_edit_mode_tokens(*cache));
        require(carried && *carried == *cache, "a carried layout reads back as added");
      }
    }
  }

  if (auto used = em::most_used_edit_mode_layout(cache_text)) require(*used >= 0, "an index");
  if (auto pointed = em::set_edit_mode_active_layouts(cache_text, 7)) {
    require(em::most_used_edit_mode_layout(*pointed) == 7, "every slot points at the layout");
  }
  return 0;
}
