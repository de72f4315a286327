// The profileKeys rewriting of SavedVariables files, as clone and import run
// it. Input: the source character's key (one line), the target's key (one
// line), then the installed file's text, a NUL and the package's text.
#include "fuzz.hpp"
#include "profile_keys/profile_keys.hpp"

namespace pk = ondri::profile_keys;
using ondri::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [source, after_source] = ondri::fuzz::first_line(ondri::fuzz::text(data, size));
  const auto [target, files] = ondri::fuzz::first_line(after_source);
  const auto parts = ondri::fuzz::split_at_nul(files, 2);
  const std::string_view installed = parts[0];
  const std::string_view package = parts[1];

  for (const auto& table : pk::find_lua_tables(installed)) {
    require(table.bodyStart > 0 && table.bodyStart <= table.bodyEnd &&
                table.bodyEnd < installed.size() && installed[table.bodyStart - 1] == '{' &&
                installed[table.bodyEnd] == '}',
            "a table found lies between its braces");
  }
  (void)pk::copy_profile_key_binding(installed, source, target);
  (void)pk::assign_profile_key_bindings(installed, package, source, target);
  return 0;
}
