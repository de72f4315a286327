// The strict JSON reader that every argument, manifest and outside document
// goes through: any bytes give a value or a reason, and a value read survives
// the trip back to text and through the reader again.
#include "fuzz.hpp"
#include "support/json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = ondri::json::parse(ondri::fuzz::text(data, size));
  if (!parsed) {
    ondri::fuzz::require(!parsed.error().empty(), "a refusal gives its reason");
    return 0;
  }
  (void)parsed->describe();
  const std::string compact = ondri::json::compact(parsed->to_json());
  auto again = ondri::json::parse(compact);
  ondri::fuzz::require(again.has_value(), "the compact text of a value read reads again");
  ondri::fuzz::require(ondri::json::compact(again->to_json()) == compact,
                       "the compact text is stable");
  return 0;
}
