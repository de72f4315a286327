// The game's .build.info, read from the installation's root as detection
// reads it.
#include <array>

#include "fuzz.hpp"
#include "wow_detection/build_info/build_info.hpp"

// Puts the input in place as the installation's .build.info, replacing the one before, then reads
// its version once for the two retail products and once for the classic one. Both results are
// dropped, so only a crash counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto root = ondri::fuzz::scratch_dir() / "game";
  ondri::fuzz::write_file(root / ".build.info", ondri::fuzz::text(data, size));
  static constexpr std::array<std::string_view, 2> kRetail{"wow", "wow_beta"};
  static constexpr std::array<std::string_view, 1> kClassic{"wow_classic"};
  (void)ondri::wow_detection::build_info::read_build_info_version(root, kRetail);
  (void)ondri::wow_detection::build_info::read_build_info_version(root, kClassic);
  return 0;
}
