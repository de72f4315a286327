/*
 * Walks a folder tree depth first and folds each entry's listing data into one running 64-bit
 * FNV-1a hash, without opening the files. The result depends on the order in which the listing
 * returns entries. Paths are mixed relative to the root, whose own path stays out of the stamp.
 */
#include "framework/folder_stamp.hpp"

#include <fmt/format.h>

#include <set>
#include <utility>

#include "support/fs/fs.hpp"
#include "support/hash/hash.hpp"

namespace ondri::framework {
namespace {

using FileId = std::pair<std::uint64_t, std::uint64_t>;

struct Walk {
  std::uint64_t state = hash::kFnv1a64Offset;
  unsigned depth_limit = 0;
  std::set<FileId> open_folders;  // the folders on the way down, against link loops

  void mix(std::string_view bytes) { state = hash::fnv1a64(bytes, state); }
  void mix_number(std::uint64_t n) {
    // Eight bytes, lowest first, give every number the same width and byte order on any machine.
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    mix(std::string_view(bytes, 8));
  }

  void folder(const fs::Path& dir, const std::string& prefix, unsigned depth, FileId id) {
    if (!open_folders.insert(id).second) {
      mix("loop");
      return;
    }
    auto entries = fs::list_dir(dir, fs::Follow::yes);
    if (!entries) {
      // An unreadable folder stamps as such: reading it later changes the stamp.
      mix(fmt::format("unreadable:{}", entries.error().value()));
    } else {
      for (const auto& entry : *entries) {
        const auto& s = entry.status;
        const std::string path = prefix + entry.name;
        mix(path);
        // Links are followed, so the type is the target's and the extra bit records that a link
        // led there.
        mix_number(static_cast<std::uint64_t>(s.type) | (s.is_link ? 0x100u : 0u));
        mix_number(s.size);
        mix_number(static_cast<std::uint64_t>(s.modified_unix.value_or(INT64_MIN)));
        mix_number(s.device);
        mix_number(s.inode);
        // The root is depth 1: a limit of 2 stamps what its subfolders hold but enters no folder
        // found there.
        if (s.is_directory() && (depth_limit == 0 || depth < depth_limit))
          folder(entry.path, path + "/", depth + 1, {s.device, s.inode});
      }
    }
    // Removed on the way up, so two sibling links to one folder are both walked; only a folder
    // still open above counts as a loop.
    open_folders.erase(id);
  }
};

}  // namespace

std::expected<std::optional<std::string>, std::string> folder_stamp(const fs::Path& root,
                                                                     unsigned depth) {
  auto top = fs::status(root, fs::Follow::yes);
  if (!top) return std::unexpected(fmt::format("{}: {}", root.string(), top.error().message()));
  if (!top->is_directory()) return std::optional<std::string>{};
  Walk walk;
  walk.depth_limit = depth;
  walk.mix_number(top->modified_unix.value_or(INT64_MIN));
  walk.folder(root, "", 1, {top->device, top->inode});
  return std::optional<std::string>{fmt::format("{:016x}", walk.state)};
}

}  // namespace ondri::framework
