// The web interface's built files, compressed into the program at build time.
#pragma once

#include <span>

#include "framework/assets.hpp"

namespace ondri::lib::shell {

std::span<const framework::EmbeddedAsset> embedded_web_assets();

}  // namespace ondri::lib::shell
