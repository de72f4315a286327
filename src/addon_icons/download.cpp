#include "addon_icons/addon_icons.hpp"

namespace ondri::addon_icons {

std::expected<std::string, std::string> download_icon(const std::string&) {
  return std::unexpected(std::string("downloads are not available in this build"));
}

}  // namespace ondri::addon_icons
