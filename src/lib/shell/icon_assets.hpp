// The program's pages with the AddOn icon cache among them: the page shows a
// cached icon from its file ("/addon-icons/{name}") instead of receiving its
// bytes through a command.
#pragma once

#include <memory>

#include "framework/assets.hpp"

namespace ondri::lib::shell {

// `pages`, and the cache's icons under their page addresses (read from the
// program folder's "addon-icons" at each request; only the cache's own file
// names are answered).
std::shared_ptr<const framework::AssetSource> with_icon_cache(
    std::shared_ptr<const framework::AssetSource> pages);

}  // namespace ondri::lib::shell
