// A Windows system whose C: drive is a scratch folder, for the targets that
// read Battle.net's files where detection finds them.
#pragma once

#include "fuzz.hpp"
#include "platform/fake_platform.hpp"

namespace ondri::fuzz {

inline const platform::FakeWindows& battle_net_system() {
  static const platform::FakeWindows system = [] {
    platform::FakeWindows s;
    s.drives['C'] = {scratch_dir() / "drive_c", platform::drive_type::fixed};
    s.environment["APPDATA"] = "C:\\users\\player\\AppData\\Roaming";
    s.environment["PROGRAMDATA"] = "C:\\ProgramData";
    return s;
  }();
  return system;
}

}  // namespace ondri::fuzz
