// Where package entries go in the installation and what lies there now:
// new, identical, or in conflict (other content, or a file where the package
// has a folder and the reverse). A destination reached through a symbolic
// link is refused.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import_engine/errors.hpp"
#include "import_engine/records.hpp"
#include "support/fs/fs.hpp"

namespace ondri::import_engine {

inline constexpr std::uint64_t SAFE_ADAPTER_SIZE_LIMIT = 268'435'456;
inline constexpr std::size_t kComparisonChunk = 65'536;

// The path as text ('\' turned into '/', ill-formed UTF-8 replaced).
std::string path_to_slash_string(std::string_view path);
std::string path_to_slash_string(const fs::Path& path);
inline std::string path_to_slash_string(const std::string& path) {
  return path_to_slash_string(std::string_view(path));
}

// Finds package paths in the game folder the way the game on Windows would:
// a component that exists in another ASCII letter case names the existing
// file or folder (the exact spelling first, then the first match in byte
// order), so an import never puts "wtf" beside "WTF". Listings are kept for
// the resolver's life; one resolver serves one check.
class DestinationResolver {
 public:
  explicit DestinationResolver(fs::Path game_path);
  // The disk path of `components` below the game folder.
  fs::Path resolve(std::span<const std::string_view> components);
  fs::Path resolve(std::string_view relative_path);
  // The first prefix of the resolved path (below the game folder, the game
  // folder itself not examined) that is a symbolic link, if any.
  std::optional<fs::Path> first_link(std::span<const std::string_view> components);
  // Whether the folder of the path resolved last was missing when it was
  // looked at, so that nothing can stand at the path itself.
  bool parent_missing() const { return last_.size() >= 2 && !last_[last_.size() - 2].link; }

 private:
  const fs::Path& child(const fs::Path& parent, std::string_view name, fs::Path& scratch);
  // Resolves every prefix of `components` into `last_`, starting from the
  // prefixes it shares with the components asked for before: entries come
  // folder by folder, so most share all but their own name.
  void walk(std::span<const std::string_view> components);
  struct Prefix {
    std::string component;     // as asked for
    fs::Path path;             // resolved
    std::optional<bool> link;  // a link (true), something else (false), missing
  };
  std::vector<Prefix> last_;
  fs::Path game_;
  // Per folder: its entries' names, read on the first look-up that missed.
  std::unordered_map<std::string, std::vector<std::string>> listings_;
  // Per path: whether it is a link (true), exists otherwise (false).
  std::unordered_map<std::string, std::optional<bool>> link_state_;
};

// The resolver's answer for a one-off path (for example a target profile folder).
fs::Path resolve_game_path(const fs::Path& game, std::span<const std::string> components);

// Compares each entry with its destination; account-wide SavedVariables
// files under a character mapping are compared as identity adaptation
// rewrites them.
ImportResultOr<DestinationComparison> check_import_destination(
    const fs::Path& game, const std::string& package_path, std::span<const PackageEntry> entries,
    const std::optional<ImportProfileMapping>& mapping);

}  // namespace ondri::import_engine
