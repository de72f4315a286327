// The files an export takes: the walk below a folder (links neither listed
// nor entered), their count and size, and the folders of WTF they fill.
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <unordered_set>

#include "export_engine/internal.hpp"
#include "support/fs/fs.hpp"
#include "support/text/text.hpp"

namespace ondri::export_engine {

namespace {

// One piece of the walk's answer, in walk order: files listed on the way
// down, then a folder walked on its own thread (its files follow), or the
// fault that ended the way down.
struct Piece {
  std::vector<fs::Path> files;
  std::optional<fs::Path> folder;
  std::vector<fs::Path> folder_files;
  std::optional<ExportEngineError> error;
};

// Folders this deep below the top are walked side by side: in WTF they are
// an account's realms and its own SavedVariables, which hold nearly all.
constexpr int kSplitDepth = 3;

// `st` is the item's own status, or for an item below the top its type as
// its folder's listing gave it: the walk looks at no entry itself. With
// `pieces`, folders at the split depth are left for later.
ExportResult<void> walk_files(const fs::Path& item, const fs::Status& st,
                              std::vector<fs::Path>& out, int depth = 0,
                              std::vector<Piece>* pieces = nullptr) {
  if (st.is_link || st.type == fs::EntryType::symlink) return {};
  if (!st.is_directory()) {
    out.push_back(item);
    return {};
  }
  if (pieces && depth == kSplitDepth) {
    pieces->back().folder = item;
    pieces->emplace_back();
    return {};
  }
  auto entries = fs::list_types(item);
  if (!entries) return fail(io_error(entries.error()));
  for (const auto& e : *entries) {
    // The last piece's files, found again each time: a folder left for
    // later starts a new piece.
    std::vector<fs::Path>& into = pieces ? pieces->back().files : out;
    if (auto r = walk_files(item / e.name, e.status, into, depth + 1, pieces); !r) return r;
  }
  return {};
}

}  // namespace

ExportResult<std::vector<fs::Path>> list_export_files(const fs::Path& folder) {
  auto st = fs::status(folder, fs::Follow::no);
  if (!st) return fail(io_error(st.error()));
  // The way down to the split depth is walked here; the folders there are
  // shared among a few threads. The answer is the one walk's: its files in
  // walk order, or the first fault in walk order (a fault on the way down
  // comes after the folders before it).
  std::vector<Piece> pieces(1);
  if (auto r = walk_files(folder, *st, pieces.back().files, 0, &pieces); !r)
    pieces.back().error = r.error();
  std::vector<Piece*> folders;
  for (auto& p : pieces)
    if (p.folder) folders.push_back(&p);
  constexpr std::size_t kMostThreads = 4;
  const std::size_t threads = std::min(folders.size(), kMostThreads);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < folders.size(); i = next++) {
      Piece& p = *folders[i];
      if (auto r =
              walk_files(*p.folder, fs::Status{.type = fs::EntryType::directory}, p.folder_files);
          !r)
        p.error = r.error();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(fs::faults::carry(work));
    work();
  }
  std::vector<fs::Path> out;
  for (auto& p : pieces) {
    out.insert(out.end(), std::make_move_iterator(p.files.begin()),
               std::make_move_iterator(p.files.end()));
    if (p.error) return fail(*p.error);
    out.insert(out.end(), std::make_move_iterator(p.folder_files.begin()),
               std::make_move_iterator(p.folder_files.end()));
  }
  return out;
}

// A thousand looks cost a couple of milliseconds before the first file is
// read; spread over a few threads they cost a fraction.
std::vector<fs::Result<fs::Status>> file_statuses(const std::vector<fs::Path>& paths) {
  std::vector<fs::Result<fs::Status>> out(paths.size(), fs::Status{});
  in_runs(paths.size(), 256, 4, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out[i] = fs::status(paths[i], fs::Follow::no);
  });
  return out;
}

ExportResult<FileStats> file_stats(const std::vector<fs::Path>& paths,
                                   const std::vector<fs::Result<fs::Status>>& statuses) {
  FileStats s;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& st = statuses[i];
    if (!st || !st->exists())
      return fail(
          io_error(st ? std::make_error_code(std::errc::no_such_file_or_directory) : st.error()));
    std::uint64_t len = st->size;
    if (st->type == fs::EntryType::symlink)
      len = fs::read_link(paths[i]).value_or(fs::Path()).native().size();
    s.files += 1;
    s.bytes = s.bytes > UINT64_MAX - len ? UINT64_MAX : s.bytes + len;
  }
  return s;
}

ExportResult<FileStats> file_stats(const std::vector<fs::Path>& paths) {
  return file_stats(paths, file_statuses(paths));
}

std::uint64_t wtf_directory_count(const fs::Path& wtf, const std::vector<fs::Path>& paths) {
  std::unordered_set<std::string> seen;
  for (const auto& p : paths) {
    auto rel = relative_below(p, wtf);
    if (!rel) {
      // Outside WTF: walk up to the top of the path.
      for (fs::Path d = p.parent_path(); !d.empty() && d != d.root_path(); d = d.parent_path())
        seen.insert("\x01" + d.native());
      continue;
    }
    // Without ASCII case, as Windows (and the import's own count) sees folders.
    for (fs::Path d = rel->parent_path(); !d.empty(); d = d.parent_path())
      seen.insert(text::ascii_lower(d.native()));
  }
  return seen.size();
}

}  // namespace ondri::export_engine
