/*
 * Puts a layer in front of a page source that answers icon addresses from files on disk and passes
 * other paths on. The address alone decides the route: once it names a cache file, a failed read
 * gives nullopt and the pages are not asked.
 */
#include "lib/shell/icon_assets.hpp"

#include "addon_icons/addon_icons.hpp"
#include "path_rules/storage.hpp"
#include "support/fs/fs.hpp"

namespace ondri::lib::shell {
namespace {

class IconCacheAssets final : public framework::AssetSource {
 public:
  explicit IconCacheAssets(std::shared_ptr<const framework::AssetSource> pages)
      : pages_(std::move(pages)) {}

  std::optional<framework::Asset> load(std::string_view path) const override {
    auto name = addon_icons::cache_file_of_page_address(path);
    // `pages_` may be null: icons are still answered then, and other paths find nothing.
    if (!name) return pages_ ? pages_->load(path) : std::nullopt;
    auto dir = path_rules::program_dir();
    if (!dir) return std::nullopt;
    auto bytes = fs::read_file(*dir / "addon-icons" / *name, addon_icons::kMaxIconBytes);
    if (!bytes) return std::nullopt;
    // An icon whose type is not known is still served, with an empty type.
    return framework::Asset{std::move(*bytes),
                            std::string(addon_icons::icon_mime_type(*name).value_or(""))};
  }

 private:
  std::shared_ptr<const framework::AssetSource> pages_;
};

}  // namespace

std::shared_ptr<const framework::AssetSource> with_icon_cache(
    std::shared_ptr<const framework::AssetSource> pages) {
  return std::make_shared<IconCacheAssets>(std::move(pages));
}

}  // namespace ondri::lib::shell
