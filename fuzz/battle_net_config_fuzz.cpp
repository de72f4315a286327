// Battle.net.config as detection reads it from the user's AppData: the
// install paths it names, each turned into a native path.
#include "battle_net_fuzz.hpp"
#include "wow_detection/windows/candidates.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& system = ondri::fuzz::battle_net_system();
  ondri::fuzz::write_file(ondri::fuzz::scratch_dir() /
                              "drive_c/users/player/AppData/Roaming/Battle.net/Battle.net.config",
                          ondri::fuzz::text(data, size));
  for (const auto& found : ondri::wow_detection::windows::config_candidates(system))
    (void)system.native_path(found);
  return 0;
}
