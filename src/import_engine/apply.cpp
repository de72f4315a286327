// Writes a staged package into the game folder, entry by entry: skipped,
// left alone because the installation already holds it, merged into the
// installation's own file, regenerated, or replaced. A file is never
// written in place: a staged file is renamed to its place, and content made
// here goes to a temporary sibling in the destination's folder, which one
// rename moves over the destination.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "addon_scanner/addon_scanner.hpp"
#include "addon_scanner/enabled_addons.hpp"
#include "edit_mode/edit_mode.hpp"
#include "import_engine/destination.hpp"
#include "import_engine/identity.hpp"
#include "import_engine/import_lists.hpp"
#include "import_engine/internal.hpp"
#include "import_engine/macros.hpp"
#include "import_engine/run.hpp"
#include "profile_keys/profile_keys.hpp"
#include "support/cleanup/cleanup.hpp"
#include "support/jobs/jobs.hpp"
#include "support/text/text.hpp"

namespace ondri::import_engine {

using detail::fail;

namespace {

constexpr std::string_view kCharacterLayoutCache = "edit-mode-cache-character.txt";
constexpr std::string_view kAccountLayoutCache = "edit-mode-cache-account.txt";

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// floor(scale * part / whole) added to `base`, at most `cap`.
std::uint8_t percent_between(std::uint8_t base, unsigned scale, std::uint64_t part,
                             std::uint64_t whole, std::uint8_t cap) {
  if (whole == 0) return base;
  const auto share = jobs::scaled_share(part, whole, scale);
  if (share > 255) return cap;
  return static_cast<std::uint8_t>(std::min<unsigned>(base + static_cast<unsigned>(share), cap));
}

bool file_name_is(const fs::Path& p, std::string_view name) {
  const std::string n = p.filename().native();
  return text::iequals(n, name);
}

ImportEngineError os_failure(const std::error_code& ec, const fs::Path& p) {
  return import_failed_error(fmt::format("{}: {}", detail::path_text(p), fs::error_text(ec)));
}

// The installation changed under the import: another program made a link,
// a folder or something else of what the import found as a file, a folder
// or nothing. Nothing is written through it and nothing of it is removed.
ImportEngineError changed_by_another_program(const fs::Path& p, std::string_view now) {
  return import_failed_error(
      fmt::format("{} changed while the import ran ({}); nothing was written through it or "
                  "removed from it",
                  detail::path_text(p), now));
}

std::string_view kind_text(const fs::Status& st) {
  if (st.is_link) return "it is now a link";
  if (st.is_directory()) return "it is now a folder";
  if (st.is_file()) return "it is now a file";
  return "it is now something that is neither file nor folder";
}

// The folder an entry lies in, opened from the game folder down without
// following links and made where missing.
ImportResultOr<fs::Dir> open_parent(const fs::Path& game, const std::vector<std::string>& parts) {
  fs::Path failed_at;
  auto dir = fs::Dir::open_below(
      game, std::span<const std::string>(parts.data(), parts.empty() ? 0 : parts.size() - 1), true,
      &failed_at);
  if (dir) return std::move(*dir);
  if (dir.error() == std::errc::too_many_symbolic_link_levels ||
      dir.error() == std::errc::not_a_directory)
    return fail(changed_by_another_program(failed_at, "it is now a link or no folder"));
  return fail(os_failure(dir.error(), failed_at));
}

// ".{name}.ondri-import-{counter}.tmp" ("import" for a name that is not text).
std::string temp_name_for(std::string_view name) {
  const std::string shown =
      !name.empty() && text::is_valid_utf8(name) ? std::string(name) : std::string("import");
  return fmt::format(".{}.ondri-import-{}.tmp", shown, next_import_counter());
}

// The new content moved over the destination: `fill` makes the temporary
// sibling, one rename puts it in place (rename replaces what stands there in
// one step, so no moment leaves the destination missing). Right before the
// rename the destination must still be what the plan found, a file or
// nothing. The sibling goes again when a step fails.
template <typename Fill>
ImportResultOr<void> replace_through_sibling(const fs::Dir& dir, const std::string& name,
                                             Fill&& fill) {
  const std::string temp = temp_name_for(name);
  Cleanup remove_temp([&] { (void)dir.remove_file(temp); });
  if (auto r = fill(temp); !r) return fail(os_failure(r.error(), dir.child(temp)));
  auto st = dir.stat(name);
  if (!st) return fail(os_failure(st.error(), dir.child(name)));
  if (st->exists() && (st->is_link || !st->is_file()))
    return fail(changed_by_another_program(dir.child(name), kind_text(*st)));
  if (auto r = dir.rename(temp, name); !r) return fail(os_failure(r.error(), dir.child(name)));
  remove_temp.cancel();
  return {};
}

ImportResultOr<void> write_text(const fs::Dir& dir, const std::string& name,
                                std::string_view text) {
  return replace_through_sibling(dir, name, [&](const std::string& temp) -> fs::Result<void> {
    auto out = dir.create_new(temp);
    if (!out) return std::unexpected(out.error());
    if (auto w = out->write(text); !w) return w;
    return out->close();
  });
}

// The staged file is the run's own and goes with the staging folder, so on
// one file system it is moved rather than copied: straight to its place,
// so that each file is written once. Under a name the plan found free it is
// moved only while the name is still free; over a file, right after a look
// that it is still a file. Something that appeared under a free name since,
// or another file system, takes the checked way through a sibling. Until
// the rename the file is in the staging folder, after it in its place.
ImportResultOr<void> write_staged(const fs::Dir& dir, const std::string& name, const fs::Path& src,
                                  bool planned_free) {
  if (planned_free) {
    auto moved = dir.move_in_new(src, name);
    if (moved) return {};
    if (moved.error() != std::errc::file_exists && moved.error() != std::errc::cross_device_link)
      return fail(os_failure(moved.error(), dir.child(name)));
  } else {
    auto st = dir.stat(name);
    if (!st) return fail(os_failure(st.error(), dir.child(name)));
    if (st->exists() && (st->is_link || !st->is_file()))
      return fail(changed_by_another_program(dir.child(name), kind_text(*st)));
    // Renamed over the file, never swapped with it: the file system then
    // writes the new file back before the new name is committed, so a power
    // cut never leaves an empty file under the player's name.
    auto moved = dir.move_in(src, name);
    if (moved) return {};
    if (moved.error() != std::errc::cross_device_link)
      return fail(os_failure(moved.error(), dir.child(name)));
  }
  return replace_through_sibling(dir, name, [&](const std::string& temp) -> fs::Result<void> {
    auto moved = dir.move_in(src, temp);
    if (moved || moved.error().value() != EXDEV) return moved;
    auto in = fs::ReadFile::open(src);
    if (!in) return std::unexpected(in.error());
    auto out = dir.create_new(temp);
    if (!out) return std::unexpected(out.error());
    std::vector<char> buf(1 << 20);
    for (;;) {
      auto n = in->read(buf);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      if (auto w = out->write(std::string_view(buf.data(), *n)); !w) return w;
    }
    return out->close();
  });
}

// A file of the installation read whole, never through a link.
fs::Result<std::string> read_in(const fs::Dir& dir, const std::string& name,
                                std::uint64_t max_bytes = UINT64_MAX) {
  auto f = dir.open_read(name);
  if (!f) return std::unexpected(f.error());
  auto size = f->size();
  if (!size) return std::unexpected(size.error());
  if (*size > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  std::string out(static_cast<std::size_t>(*size), '\0');
  auto n = f->read_full(out);
  if (!n) return std::unexpected(n.error());
  out.resize(*n);
  return out;
}

std::vector<std::string> split_relative(std::string_view relative) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= relative.size()) {
    const auto slash = relative.find('/', from);
    const auto end = slash == std::string_view::npos ? relative.size() : slash;
    if (end > from) out.emplace_back(relative.substr(from, end - from));
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return out;
}

std::vector<std::string_view> components_of(std::string_view path) {
  return detail::plain_components(path);
}

bool is_prefix(const std::vector<std::string_view>& prefix,
               const std::vector<std::string_view>& path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// The first `n` components of a '/'-joined path (all of it when it has no
// more).
std::string_view first_components(std::string_view path, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto slash = path.find('/', at);
    if (slash == std::string_view::npos) return path;
    if (k + 1 == n) return path.substr(0, slash);
    at = slash + 1;
  }
  return path.substr(0, 0);
}

std::string_view last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

fs::Path import_temp_name(const fs::Path& destination) {
  return destination.parent_path() / temp_name_for(destination.filename().native());
}

std::optional<std::string> package_stem(const std::string& package_path) {
  const fs::Path p(package_path);
  if (!p.has_filename()) return std::nullopt;
  const std::string stem = p.stem().native();
  if (stem.empty() || !text::is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

std::vector<std::size_t> import_apply_order(std::span<const PackageEntry> entries) {
  std::vector<std::size_t> depth(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    depth[i] = components_of(entries[i].relativePath).size();
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return depth[a] < depth[b]; });
  return order;
}

ImportResultOr<std::vector<ImportDestination>> resolve_import_destinations(
    const fs::Path& game_path, std::span<const PackageEntry> entries) {
  DestinationResolver resolver(game_path);
  // Per prefix (its path key): the disk path chosen for it, its text below
  // the game folder, and whether it exists.
  struct Chosen {
    std::string path;
    std::string relative;
    bool exists = false;
    std::size_t missing_depth = 0;  // as an entry at this prefix has it
  };
  std::unordered_map<std::string, Chosen> chosen;
  std::vector<ImportDestination> out(entries.size());
  for (const std::size_t index : import_apply_order(entries)) {
    std::size_t missing_depth = 0;
    const auto& e = entries[index];
    const auto parts = components_of(e.relativePath);
    // Below a folder an earlier entry found missing nothing exists, so no
    // link either: its prefixes were looked at for that entry, and the
    // entry's place follows from its folder's.
    bool below_missing = false;
    if (parts.size() > 1) {
      std::string parent;
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!parent.empty()) parent += '/';
        parent += text::fold_case(parts[i]);
      }
      const auto it = chosen.find(parent);
      below_missing = it != chosen.end() && !it->second.exists;
      if (below_missing) {
        const Chosen& folder = it->second;
        const std::string_view name = parts.back();
        std::string key = std::move(parent);
        key += '/';
        key += text::fold_case(name);
        auto [at, fresh] = chosen.try_emplace(std::move(key));
        if (fresh) {
          at->second.path = folder.path;
          if (at->second.path.empty() || at->second.path.back() != '/') at->second.path += '/';
          at->second.path += name;
          at->second.relative = folder.relative + "/";
          at->second.relative += name;
          at->second.missing_depth = folder.missing_depth;
        }
        out[index].path = at->second.path;
        out[index].relative = at->second.relative;
        out[index].exists = false;
        out[index].missing_depth = at->second.missing_depth;
        continue;
      }
    }
    if (auto link = below_missing ? std::nullopt : resolver.first_link(parts))
      return fail(
          error_of(ImportEngineErrorCode::invalidInstallationPath,
                   fmt::format("Import destination contains a symbolic link or junction: {}",
                               detail::path_text(*link))));
    const Chosen* at = nullptr;
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!key.empty()) key += '/';
      key += text::fold_case(parts[i]);
      auto it = chosen.find(key);
      if (it == chosen.end()) {
        Chosen c;
        std::string name;
        if (at == nullptr || at->exists) {
          const fs::Path found =
              resolver.resolve(std::span<const std::string_view>(parts.data(), i + 1));
          auto st = fs::status(found, fs::Follow::no);
          c.exists = st && st->exists();
          name = found.filename().native();
          c.path = found.native();
        } else {
          name = std::string(parts[i]);
          // `at->path / name`, without parsing the whole path again.
          c.path = at->path;
          if (c.path.empty() || c.path.back() != '/') c.path += '/';
          c.path += name;
        }
        c.relative = at == nullptr ? "" : at->relative + "/";
        c.relative += name;
        c.missing_depth = at != nullptr && at->missing_depth != 0 ? at->missing_depth
                          : c.exists                              ? 0
                                                                  : i + 1;
        it = chosen.emplace(key, std::move(c)).first;
      }
      at = &it->second;
      if (missing_depth == 0 && !at->exists) missing_depth = i + 1;
    }
    out[index].path = at ? at->path : game_path.native();
    out[index].relative = at ? at->relative : std::string();
    out[index].exists = at == nullptr || at->exists;
    out[index].missing_depth = missing_depth;
  }
  return out;
}

namespace {

// What the apply decides once for all entries: the conflicts by path, the
// order, and each entry's destination.
struct ApplyPlan {
  static constexpr std::size_t kNone = SIZE_MAX;
  // A folder the installation lacks, staged whole under the same names:
  // its text below the game folder and below the staging folder.
  struct WholeFolder {
    std::string relative;
    std::string staged;
  };
  std::set<std::string> conflicts;
  // Conflicts of another type than the entry: replaced only where named.
  std::set<std::string> mismatches;
  std::vector<std::vector<std::string_view>> mismatch_components;
  std::vector<std::size_t> order;
  std::vector<ImportDestination> own;  // resolved here when the caller had none
  std::uint64_t total = 1;             // the files, at least 1: the progress's whole
  // The new folders moved in whole, and per entry the one it lies in (or
  // is), kNone for every other entry; empty when nothing is moved whole.
  std::vector<WholeFolder> whole;
  std::vector<std::size_t> whole_of;

  std::span<const ImportDestination> where(const ImportApplyRequest& request) const {
    if (request.destinations.size() == request.entries.size()) return request.destinations;
    return own;
  }
};

// The outermost new folders whose every entry is a plain copy of its
// staged file: nothing of the installation's own is merged into any of
// them, no conflict lies in them, and each entry's staged name spells the
// folder as its destination does (two spellings that differ in case are
// one folder in the installation but two in staging). Such a folder is
// renamed into place whole, so the apply does not rename each file in it
// and the staging folder is not left with as many emptied folders.
void plan_whole_folders(const ImportApplyRequest& request, ApplyPlan& plan) {
  if (request.stagedSizes.size() != request.entries.size()) return;
  const auto where = plan.where(request);
  // Keyed by text held in the destinations, which outlive the map.
  std::unordered_map<std::string_view, std::size_t> index;
  std::vector<char> eligible;
  plan.whole_of.assign(request.entries.size(), ApplyPlan::kNone);
  for (std::size_t i = 0; i < request.entries.size(); ++i) {
    const ImportDestination& d = where[i];
    const PackageEntry& e = request.entries[i];
    if (d.exists || d.missing_depth == 0) continue;
    const std::string_view folder = first_components(d.relative, d.missing_depth);
    // A new file in a folder the installation has is moved on its own.
    if (folder.size() == d.relative.size() && !e.isDirectory) continue;
    const std::string_view staged = first_components(e.relativePath, d.missing_depth);
    auto [it, added] = index.try_emplace(folder, plan.whole.size());
    if (added) {
      plan.whole.push_back({std::string(folder), std::string(staged)});
      eligible.push_back(1);
    }
    const std::size_t k = it->second;
    plan.whole_of[i] = k;
    const bool regenerated = !e.isDirectory && !request.enabledAddonFolders.empty() &&
                             text::iequals(last_component(d.relative), "AddOns.txt");
    if (plan.whole[k].staged != staged || regenerated ||
        plan.conflicts.contains(path_to_slash_string(e.relativePath)))
      eligible[k] = 0;
    if (!plan.mismatch_components.empty()) {
      const auto parts = components_of(e.relativePath);
      if (std::any_of(plan.mismatch_components.begin(), plan.mismatch_components.end(),
                      [&](const auto& m) { return is_prefix(m, parts); }))
        eligible[k] = 0;
    }
  }
  for (auto& k : plan.whole_of)
    if (k != ApplyPlan::kNone && !eligible[k]) k = ApplyPlan::kNone;
}

ImportResultOr<ApplyPlan> plan_apply(const ImportApplyRequest& request,
                                     const std::vector<std::string>& mismatch_texts) {
  ApplyPlan plan;
  for (const auto& c : request.conflicts) {
    plan.conflicts.insert(c.path);
    if (c.kind == ImportConflictKind::typeMismatch) plan.mismatches.insert(c.path);
  }
  for (const auto& m : mismatch_texts) plan.mismatch_components.push_back(components_of(m));
  // Fewest components first: a folder comes before what it holds, and the
  // AddOns' .toc files before every character's AddOns.txt, so the AddOn
  // scan for AddOns.txt already sees the AddOns the package brings.
  plan.order = import_apply_order(request.entries);
  if (request.destinations.size() != request.entries.size()) {
    auto resolved = resolve_import_destinations(request.installation.path(), request.entries);
    if (!resolved) return std::unexpected(resolved.error());
    plan.own = std::move(*resolved);
  }
  // Within a depth, folder by folder (each keeping the package's order), so
  // that each folder is opened once however the package lists its files.
  {
    const auto where = plan.where(request);
    std::vector<std::string_view> folder(request.entries.size());
    for (std::size_t i = 0; i < folder.size(); ++i) {
      const std::string_view relative = where[i].relative;
      const auto slash = relative.rfind('/');
      folder[i] = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    }
    std::vector<std::size_t> depth(request.entries.size());
    for (std::size_t i = 0; i < depth.size(); ++i)
      depth[i] = components_of(request.entries[i].relativePath).size();
    std::stable_sort(plan.order.begin(), plan.order.end(), [&](std::size_t a, std::size_t b) {
      if (depth[a] != depth[b]) return depth[a] < depth[b];
      return folder[a] < folder[b];
    });
  }
  const auto files = static_cast<std::uint64_t>(
      std::count_if(request.entries.begin(), request.entries.end(),
                    [](const PackageEntry& e) { return !e.isDirectory; }));
  plan.total = files == 0 ? 1 : files;
  plan_whole_folders(request, plan);
  return plan;
}

// One entry at its place in the installation.
struct Target {
  const PackageEntry& entry;
  fs::Path src;  // in the staging folder
  fs::Path dst;
  std::vector<std::string> names;  // below the game folder; the last is the entry's
  const std::string& name() const { return names.back(); }
  const fs::Dir& dir;  // the folder it lies in
  fs::Status st;
  bool conflict = false;
  bool named_mismatch = false;
};

class Applier {
 public:
  Applier(const ImportApplyRequest& request, const ApplyPlan& plan)
      : request_(request), plan_(plan), whole_state_(plan.whole.size(), WholeState::untried) {}

  ImportResultOr<ImportApplyOutcome> run() {
    for (const std::size_t i : plan_.order)
      if (auto r = apply_entry(i); !r) return std::unexpected(r.error());
    follow_merged_layout();
    if (layout_merge_) out_.editModeLayout = layout_merge_->layoutName;
    return out_;
  }

 private:
  ImportResultOr<void> apply_entry(std::size_t i) {
    const auto& e = request_.entries[i];
    if (request_.cancel && request_.cancel->load())
      return fail(
          error_of(ImportEngineErrorCode::importCancelled, std::string(kImportCancelledMessage)));
    const std::string slash = path_to_slash_string(e.relativePath);
    const bool conflict = plan_.conflicts.contains(slash);
    const auto parts = components_of(e.relativePath);
    const bool under_mismatch =
        std::any_of(plan_.mismatch_components.begin(), plan_.mismatch_components.end(),
                    [&](const auto& m) { return is_prefix(m, parts); });
    if (request_.conflictResolution == ImportConflictResolution::skip &&
        (conflict || under_mismatch)) {
      if (!e.isDirectory) {
        out_.skippedFiles = add(out_.skippedFiles, 1);
        ++processed_;
      }
      return {};
    }
    const ImportDestination& where = plan_.where(request_)[i];
    if (hooks_.before_apply_entry) hooks_.before_apply_entry(where.relative);
    if (!plan_.whole_of.empty() && plan_.whole_of[i] != ApplyPlan::kNone &&
        in_whole_folder(i, plan_.whole_of[i], where))
      return {};
    auto names = split_relative(where.relative);
    if (names.empty()) return {};  // the game folder itself
    auto dir = parent_of(names);
    if (!dir) return std::unexpected(dir.error());
    const fs::Path dst(where.path);
    auto st = (*dir)->stat(names.back());
    if (!st) return fail(os_failure(st.error(), dst));
    Target t{.entry = e,
             .src = request_.stagingFolder / e.relativePath,
             .dst = dst,
             .names = std::move(names),
             .dir = **dir,
             .st = *st,
             .conflict = conflict,
             // Replaced by the other kind only where the plan says so (the run
             // itself refuses such entries; a caller of the apply may name them).
             .named_mismatch = plan_.mismatches.contains(slash)};
    if (e.isDirectory) return apply_folder(t);
    return apply_file(t);
  }

  // An entry of a new folder moved in whole: the folder is moved as its
  // first entry comes (fewest components first, so before anything is
  // written into it), and its entries are then in place. Where the move
  // cannot be made (something stands under the folder's name now, another
  // file system, a failure the file-by-file way meets again and names), its
  // entries take the file-by-file way from the staging folder, where they
  // still are.
  bool in_whole_folder(std::size_t i, std::size_t k, const ImportDestination& where) {
    if (whole_state_[k] == WholeState::untried)
      whole_state_[k] = move_whole(plan_.whole[k]) ? WholeState::moved : WholeState::failed;
    if (whole_state_[k] != WholeState::moved) return false;
    const PackageEntry& e = request_.entries[i];
    if (e.isDirectory) return true;
    if (text::iequals(last_component(where.relative), kCharacterLayoutCache))
      character_layout_ = split_relative(where.relative);
    imported(request_.stagedSizes[i]);
    applied_one();
    return true;
  }

  // The staged folder renamed to a name that is still free, in the folder
  // opened from the game folder down without following links.
  bool move_whole(const ApplyPlan::WholeFolder& f) {
    const auto names = split_relative(f.relative);
    if (names.empty()) return false;
    auto dir = parent_of(names);
    if (!dir) return false;
    return (*dir)->move_in_new(request_.stagingFolder / f.staged, names.back()).has_value();
  }

  // The folder an entry lies in. Entries come folder by folder (the plan's
  // order), so the last folder opened is kept for the next entry: it was opened from the
  // game folder down without following links, and stays that folder
  // whatever is renamed above it meanwhile.
  ImportResultOr<const fs::Dir*> parent_of(const std::vector<std::string>& names) {
    const std::size_t depth = names.size() - 1;
    if (!parent_ || parent_names_.size() != depth ||
        !std::equal(parent_names_.begin(), parent_names_.end(), names.begin())) {
      parent_.reset();
      auto dir = open_parent(request_.installation.path(), names);
      if (!dir) return std::unexpected(dir.error());
      parent_.emplace(std::move(*dir));
      parent_names_.assign(names.begin(), names.end() - 1);
    }
    return &*parent_;
  }

  // Whatever the plan found as a folder, a file or nothing must still be
  // one: a folder is removed to put a file in its place, or a file for a
  // folder, only where the plan names that replacement, checked right
  // before; anything else in the way was put there by another program and
  // stays.
  static ImportResultOr<void> apply_folder(Target& t) {
    if (t.st.exists() && t.named_mismatch && t.st.is_file()) {
      if (auto r = t.dir.remove_file(t.name()); !r) return fail(os_failure(r.error(), t.dst));
      t.st = fs::Status{};
    }
    if (!t.st.exists()) {
      if (auto r = t.dir.make_dir(t.name()); !r && r.error() != std::errc::file_exists)
        return fail(os_failure(r.error(), t.dst));
    } else if (t.st.is_link || !t.st.is_directory()) {
      return fail(changed_by_another_program(t.dst, kind_text(t.st)));
    }
    return {};
  }

  ImportResultOr<void> apply_file(Target& t) {
    if (t.named_mismatch && !t.st.is_link && t.st.is_directory()) {
      if (auto r = t.dir.remove_all(t.name()); !r) return fail(os_failure(r.error(), t.dst));
      t.st = fs::Status{};
    }
    if (t.st.exists() && (t.st.is_link || !t.st.is_file()))
      return fail(changed_by_another_program(t.dst, kind_text(t.st)));
    if (!t.conflict && t.st.is_file()) {
      out_.unchangedFiles = add(out_.unchangedFiles, 1);
      ++processed_;
      return {};
    }
    if (file_name_is(t.dst, kCharacterLayoutCache)) character_layout_ = t.names;
    // The files merged with, or made from, the installation's own content:
    // the first that takes the entry writes it; any other file is moved in
    // from the staging folder.
    for (auto merge : {&Applier::bind_profile_keys, &Applier::regenerate_addons_txt,
                       &Applier::merge_macros, &Applier::merge_account_layout}) {
      auto done = (this->*merge)(t);
      if (!done) return std::unexpected(done.error());
      if (*done) {
        ++processed_;
        return {};
      }
    }
    return move_staged(t);
  }

  // A SavedVariables file whose profile keys follow the character it goes to.
  ImportResultOr<bool> bind_profile_keys(const Target& t) {
    if (!request_.binding || !text::iequals(t.dst.extension().native(), ".lua") || !t.st.is_file())
      return false;
    auto installed = read_in(t.dir, t.name());
    auto staged = fs::read_file(t.src);
    if (!installed || !staged) return false;
    auto bound = profile_keys::assign_profile_key_bindings(
        *installed, *staged, request_.binding->sourceKey, request_.binding->targetKey);
    if (!bound) return false;
    if (auto r = write_text(t.dir, t.name(), bound->text); !r) return std::unexpected(r.error());
    imported(bound->text.size());
    return true;
  }

  // AddOns.txt made anew for the AddOns the installation now holds.
  ImportResultOr<bool> regenerate_addons_txt(const Target& t) {
    if (request_.enabledAddonFolders.empty() || !file_name_is(t.dst, "AddOns.txt")) return false;
    auto addons = addon_scanner::scan_wow_addons(request_.installation);
    if (!addons || addons->empty()) return false;
    std::vector<std::string> folders;
    for (const auto& a : *addons) folders.push_back(a.directoryName);
    const std::vector<std::string> enabled(request_.enabledAddonFolders.begin(),
                                           request_.enabledAddonFolders.end());
    const std::string text =
        addon_scanner::format_addons_txt(addon_scanner::addons_txt_entries(folders, enabled));
    if (auto r = write_text(t.dir, t.name(), text); !r) return std::unexpected(r.error());
    imported(text.size());
    return true;
  }

  ImportResultOr<bool> merge_macros(const Target& t) {
    if (!t.st.is_file() || !file_name_is(t.dst, "macros-cache.txt")) return false;
    auto installed = read_in(t.dir, t.name());
    auto staged = fs::read_file(t.src);
    std::optional<std::string> merged;
    if (installed && staged) merged = merge_macros_cache(*installed, *staged);
    if (!merged) {
      out_.unchangedFiles = add(out_.unchangedFiles, 1);
      return true;
    }
    if (auto r = write_text(t.dir, t.name(), *merged); !r) return std::unexpected(r.error());
    imported(merged->size());
    return true;
  }

  ImportResultOr<bool> merge_account_layout(const Target& t) {
    if (!t.st.is_file() || !file_name_is(t.dst, kAccountLayoutCache)) return false;
    auto merge = merge_edit_mode_account_cache(t.src, t.dst, request_.packageStem);
    if (!merge) {
      out_.unchangedFiles = add(out_.unchangedFiles, 1);
      return true;
    }
    if (auto r = write_text(t.dir, t.name(), merge->text); !r) return std::unexpected(r.error());
    imported(merge->text.size());
    layout_merge_ = std::move(merge);
    return true;
  }

  ImportResultOr<void> move_staged(const Target& t) {
    if (auto r = write_staged(t.dir, t.name(), t.src, !t.st.exists()); !r)
      return std::unexpected(r.error());
    auto after = t.dir.stat(t.name());
    if (!after) return fail(os_failure(after.error(), t.dst));
    imported(after->size);
    applied_one();
    return {};
  }

  void applied_one() {
    ++processed_;
    if (request_.progress)
      request_.progress(ImportPhase::applying, percent_between(58, 36, processed_, plan_.total, 94),
                        std::nullopt);
  }

  // The character's slots follow the merged layout; this file was just
  // written by the apply, so the restore point covers it.
  void follow_merged_layout() {
    if (!layout_merge_ || !character_layout_) return;
    auto dir = open_parent(request_.installation.path(), *character_layout_);
    if (!dir) return;
    const std::string& name = character_layout_->back();
    auto text = read_in(*dir, name, SAFE_ADAPTER_SIZE_LIMIT);
    if (!text) return;
    if (auto updated =
            edit_mode::set_edit_mode_active_layouts(*text, layout_merge_->layoutIndex + 2))
      (void)write_text(*dir, name, *updated);
  }

  void imported(std::uint64_t bytes) {
    out_.importedFiles = add(out_.importedFiles, 1);
    out_.importedBytes = add(out_.importedBytes, bytes);
  }

  const ImportApplyRequest& request_;
  const ApplyPlan& plan_;
  const ImportTestHooks hooks_ = import_test_hooks();
  ImportApplyOutcome out_;
  std::uint64_t processed_ = 0;
  std::optional<std::vector<std::string>> character_layout_;  // below the game folder
  std::optional<EditModeAccountMerge> layout_merge_;
  std::optional<fs::Dir> parent_;          // the folder the last entry lay in
  std::vector<std::string> parent_names_;  // its names below the game folder
  enum class WholeState : std::uint8_t { untried, moved, failed };
  std::vector<WholeState> whole_state_;  // per folder of the plan's `whole`
};

}  // namespace

ImportResultOr<ImportApplyOutcome> apply_import_files(const ImportApplyRequest& request) {
  const auto mismatch_texts = import_lists::collect_target_paths(request.conflicts);
  auto plan = plan_apply(request, mismatch_texts);
  if (!plan) return std::unexpected(plan.error());
  return Applier(request, *plan).run();
}

}  // namespace ondri::import_engine
