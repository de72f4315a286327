// What an interrupted run leaves, and its removal when the next import of
// the installation starts. A run killed during its apply can leave temporary
// siblings (".{name}.ondri-import-{n}.tmp") in the game folder and its
// staging folder below ImportStaging. Before its apply, a run writes the
// folders it will write siblings into beside its staging folder; the next
// run reads that list, removes the siblings it finds there (nothing else),
// and removes every staging folder no run of this process is using. At the
// program's start, what a running process of another session holds stays.
#include <fmt/format.h>

#include <charconv>
#include <mutex>
#include <set>

#include "import_engine/internal.hpp"
#include "import_engine/run.hpp"
#include "path_rules/storage.hpp"
#include "support/log/log.hpp"
#include "support/sync/sync.hpp"

namespace ondri::import_engine {

namespace {

constexpr std::string_view kJournalSuffix = ".journal";

sync::Mutex g_live_mutex;
std::set<std::string> g_live ONDRI_GUARDED_BY(g_live_mutex);  // staging folder paths in use

bool is_live(const fs::Path& entry) {
  std::string p = entry.native();
  if (p.ends_with(kJournalSuffix)) p.resize(p.size() - kJournalSuffix.size());
  sync::MutexLock lock(g_live_mutex);
  for (const auto& live : g_live) {
    // The journal's own temporary sibling starts with the journal's name.
    if (p == live || p.starts_with(live + std::string(kJournalSuffix))) return true;
  }
  return false;
}

// The process that made a staging folder or journal, where its name says
// (up to its first dot): "clone-<pid>-<n>", "restore-<pid>-<n>" and an
// import's "<started>-<pid>-<n>". An earlier release's "<started>-<n>"
// names nobody.
std::optional<long> owner_pid(std::string_view name) {
  name = name.substr(0, name.find('.'));
  for (std::string_view prefix : {"clone-", "restore-"})
    if (name.starts_with(prefix)) {
      name.remove_prefix(prefix.size());
      name = name.substr(0, name.find('-'));
      long pid = 0;
      auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
      if (ec != std::errc{} || end != name.data() + name.size()) return std::nullopt;
      return pid;
    }
  const auto first = name.find('-');
  const auto last = name.rfind('-');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  const std::string_view middle = name.substr(first + 1, last - first - 1);
  long pid = 0;
  auto [end, ec] = std::from_chars(middle.data(), middle.data() + middle.size(), pid);
  if (ec != std::errc{} || end != middle.data() + middle.size()) return std::nullopt;
  return pid;
}

// Another program of this user (a second session, a command-line run) may be
// importing, cloning or restoring right now: what its runs hold is its own.
bool held_by_another_process(std::string_view name) {
  const auto pid = owner_pid(name);
  return pid && fs::other_process_alive(*pid);
}

// A partial folder of a process that still runs (what a finished restore set
// aside, removed after it answered) is that process's to remove.
bool still_being_removed(std::string_view name) {
  return fs::is_partial_name(name) && !fs::is_stale_partial(name);
}

void warn(const fs::Path& p, const std::error_code& ec) {
  log::module("import_engine")
      ->warn("Could not remove what an interrupted import left at {}: {}", detail::path_text(p),
             fs::error_text(ec));
}

// The folders a journal lists, each once: NUL-separated paths.
void remove_temp_siblings_listed_in(const fs::Path& journal, bool with_partials = false) {
  auto text = fs::read_file(journal, 64ULL << 20);
  if (!text) return;
  std::size_t from = 0;
  while (from < text->size()) {
    std::size_t end = text->find('\0', from);
    if (end == std::string::npos) end = text->size();
    const fs::Path folder(text->substr(from, end - from));
    from = end + 1;
    auto entries = fs::list_dir(folder, fs::Follow::no);
    if (!entries) continue;
    for (const auto& e : *entries) {
      if (e.status.type != fs::EntryType::file || !is_import_temp_name(e.name)) continue;
      if (auto r = fs::remove_file(e.path); !r) warn(e.path, r.error());
    }
    // A killed clone's copies in progress (a clone journals its folders too).
    if (with_partials)
      if (auto r = fs::remove_stale_partials(folder, false); !r) warn(folder, r.error());
  }
}

}  // namespace

namespace detail {

LiveStaging::LiveStaging(fs::Path staging) : key_(staging.native()) {
  sync::MutexLock lock(g_live_mutex);
  g_live.insert(key_);
}

LiveStaging::~LiveStaging() {
  sync::MutexLock lock(g_live_mutex);
  g_live.erase(key_);
}

fs::Path apply_journal_path(const fs::Path& staging) {
  fs::Path p = staging;
  p += std::string(kJournalSuffix);
  return p;
}

ImportResultOr<void> write_apply_journal(const fs::Path& staging,
                                         const std::vector<fs::Path>& folders) {
  std::string text;
  for (const auto& f : folders) {
    text += f.native();
    text += '\0';
  }
  if (auto r = fs::write_file_atomic(apply_journal_path(staging), text); !r)
    return fail(import_failed_error(fs::error_text(r.error())));
  return {};
}

}  // namespace detail

bool is_import_temp_name(std::string_view name) {
  constexpr std::string_view kMiddle = ".ondri-import-";
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() < 2 || name[0] != '.' || !name.ends_with(kEnd)) return false;
  name.remove_suffix(kEnd.size());
  const auto at = name.rfind(kMiddle);
  if (at == std::string_view::npos || at < 2) return false;
  const std::string_view digits = name.substr(at + kMiddle.size());
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

void remove_import_leftovers(const Installation& installation) {
  // A killed restore's staging copy in the game folder (it holds only
  // copies, and what its restore point holds).
  if (auto r = fs::remove_stale_partials(installation.path(), false); !r)
    warn(installation.path(), r.error());
  // A killed clone's partial files (the import may write the same files).
  if (auto wtf = fs::find_child(installation.path(), "WTF", true)) {
    if (auto r = fs::remove_stale_partials(*wtf, true); !r) warn(*wtf, r.error());
  }
  auto base =
      path_rules::installation_storage_dir(installation, path_rules::StorageKind::importStaging);
  if (!base) return;
  auto entries = fs::list_dir(*base, fs::Follow::no);
  if (!entries) return;
  // The journals first: they name the folders to look in.
  for (const auto& e : *entries) {
    if (e.status.type == fs::EntryType::file && e.name.ends_with(kJournalSuffix) &&
        !is_live(e.path))
      remove_temp_siblings_listed_in(e.path);
  }
  for (const auto& e : *entries) {
    if (is_live(e.path) || still_being_removed(e.name)) continue;
    if (auto r = fs::remove_all(e.path); !r) warn(e.path, r.error());
  }
}

void remove_import_leftovers_at_start() {
  auto base = path_rules::program_dir();
  if (!base) return;
  auto installations = fs::list_dir(
      *base / std::string(path_rules::folder_name(path_rules::StorageKind::importStaging)),
      fs::Follow::no);
  if (!installations) return;
  for (const auto& inst : *installations) {
    if (!inst.status.is_directory()) continue;
    auto entries = fs::list_dir(inst.path, fs::Follow::no);
    if (!entries) continue;
    for (const auto& e : *entries) {
      if (e.status.type == fs::EntryType::file && e.name.ends_with(kJournalSuffix) &&
          !is_live(e.path) && !held_by_another_process(e.name))
        remove_temp_siblings_listed_in(e.path, true);
    }
    for (const auto& e : *entries) {
      if (is_live(e.path) || held_by_another_process(e.name) || still_being_removed(e.name))
        continue;
      if (auto r = fs::remove_all(e.path); !r) warn(e.path, r.error());
    }
  }
}

}  // namespace ondri::import_engine
