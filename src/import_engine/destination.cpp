#include "import_engine/destination.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "import_engine/identity.hpp"
#include "import_engine/internal.hpp"
#include "import_engine/package.hpp"
#include "path_rules/entry_rules.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::import_engine {

using detail::fail;

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

ImportEngineError destination_failure(const std::error_code& ec, const fs::Path& p) {
  return import_failed_error(fmt::format("{}: {}", fs::error_text(ec), detail::path_text(p)));
}

struct Comparison {
  std::size_t entry = 0;
  fs::Path destination;
  std::uint64_t existing_size = 0;
  bool adapted = false;
};

struct Outcome {
  bool identical = false;
  std::uint64_t package_size = 0;
};

// Exactly `n` bytes of `file`, or the failure.
ImportResultOr<void> read_exact(fs::ReadFile& file, char* out, std::size_t n,
                                const fs::Path& path) {
  auto got = file.read_full(std::span<char>(out, n));
  if (!got) return fail(destination_failure(got.error(), path));
  if (*got != n)
    return fail(import_failed_error(
        fmt::format("file ended before its size: {}", detail::path_text(path))));
  return {};
}

ImportResultOr<Outcome> compare_whole(std::string_view content, const fs::Path& path) {
  auto st = fs::status(path, fs::Follow::yes);
  if (!st) return fail(destination_failure(st.error(), path));
  if (st->size != content.size()) return Outcome{false, content.size()};
  auto data = fs::read_file(path, content.size());
  if (!data) return fail(destination_failure(data.error(), path));
  return Outcome{*data == content, content.size()};
}

// Compares `file` from its current position with `expected`, in chunks.
ImportResultOr<bool> same_as_file(fs::ReadFile& file, std::string_view expected,
                                  const fs::Path& path, std::vector<char>& chunk) {
  chunk.resize(kComparisonChunk);
  while (!expected.empty()) {
    const std::size_t n = std::min(expected.size(), kComparisonChunk);
    if (auto r = read_exact(file, chunk.data(), n, path); !r) return std::unexpected(r.error());
    if (std::memcmp(chunk.data(), expected.data(), n) != 0) return false;
    expected.remove_prefix(n);
  }
  return true;
}

ImportResultOr<Outcome> compare(const PackageArchive& archive, const PackageEntry& entry,
                                const Comparison& job,
                                const std::optional<ImportProfileMapping>& mapping,
                                detail::MemoryBudget& budget, detail::DecodeSlots& slots) {
  // The entry is opened before anything else is looked at.
  auto info = archive.reader().entry_shared(entry.archiveIndex);
  if (!info) return fail(invalid_package_error(info.error().message));
  if (job.adapted) {
    detail::BudgetHold hold(budget, entry.sizeBytes * 3);
    auto content = archive.read(entry, SAFE_ADAPTER_SIZE_LIMIT);
    if (!content) return std::unexpected(content.error());
    const auto outcome = adapt_saved_variables_file(entry.relativePath, *content, *mapping);
    return compare_whole(outcome.content, job.destination);
  }
  auto st = fs::status(job.destination, fs::Follow::yes);
  if (!st) return fail(destination_failure(st.error(), job.destination));
  if (st->size != entry.sizeBytes) return Outcome{false, entry.sizeBytes};
  auto file = fs::ReadFile::open(job.destination);
  if (!file) return fail(destination_failure(file.error(), job.destination));
  thread_local std::vector<char> chunk;
  const std::uint64_t cost = detail::decode_cost(info->size, info->compressed_size);
  if (cost <= detail::kSmallEntryCost) {
    thread_local std::string content;
    if (auto r = archive.read_into(entry, content, detail::kSmallEntryCost); !r)
      return std::unexpected(r.error());
    auto same = same_as_file(*file, content, job.destination, chunk);
    if (!same) return std::unexpected(same.error());
    return Outcome{*same, entry.sizeBytes};
  }
  if (detail::DecodeSlots::fits(info->size, info->compressed_size)) {
    // Decoded whole (libdeflate), then held against the file chunk by chunk.
    auto lease = slots.take();
    auto content = detail::decode_into_slot(archive.reader(), *info, lease.slot());
    if (!content) return fail(invalid_package_error(content.error().message));
    auto same = same_as_file(*file, *content, job.destination, chunk);
    if (!same) return std::unexpected(same.error());
    return Outcome{*same, entry.sizeBytes};
  }
  chunk.resize(kComparisonChunk);
  bool same = true;
  auto streamed = archive.stream(
      entry,
      [&](std::string_view piece) -> ImportResultOr<bool> {
        auto r = same_as_file(*file, piece, job.destination, chunk);
        if (!r) return std::unexpected(r.error());
        same = *r;
        return same;
      },
      kComparisonChunk);
  if (!streamed) return std::unexpected(streamed.error());
  return Outcome{same, entry.sizeBytes};
}

}  // namespace

std::string path_to_slash_string(std::string_view path) {
  std::string out = text::lossy_utf8(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string path_to_slash_string(const fs::Path& path) {
  return path_to_slash_string(path.native());
}

// ---- DestinationResolver ----

DestinationResolver::DestinationResolver(fs::Path game_path) : game_(std::move(game_path)) {}

const fs::Path& DestinationResolver::child(const fs::Path& parent, std::string_view name,
                                           fs::Path& scratch) {
  scratch = parent / fs::Path(std::string(name));
  auto state = [&](const fs::Path& p) -> std::optional<bool> {
    auto [it, fresh] = link_state_.try_emplace(p.native());
    if (fresh) {
      auto st = fs::status(p, fs::Follow::no);
      if (st && st->exists()) it->second = st->is_link;
    }
    return it->second;
  };
  if (state(scratch)) return scratch;
  auto [it, fresh] = listings_.try_emplace(parent.native());
  if (fresh) {
    if (auto list = fs::list_dir(parent, fs::Follow::no)) {
      for (auto& e : *list) it->second.push_back(std::move(e.name));
    }
  }
  for (const auto& n : it->second) {
    if (text::fold_equals(n, name)) {
      scratch = parent / fs::Path(n);
      state(scratch);
      return scratch;
    }
  }
  return scratch;
}

void DestinationResolver::walk(std::span<const std::string_view> components) {
  std::size_t same = 0;
  while (same < components.size() && same < last_.size() &&
         last_[same].component == components[same])
    ++same;
  last_.resize(same);
  for (std::size_t i = same; i < components.size(); ++i) {
    const fs::Path& parent = i == 0 ? game_ : last_[i - 1].path;
    Prefix p;
    p.component = std::string(components[i]);
    if (i > 0 && !last_[i - 1].link) {
      // Below a missing folder nothing exists to be found or looked at.
      p.path = parent / fs::Path(p.component);
    } else {
      child(parent, components[i], p.path);
      p.link = link_state_[p.path.native()];
    }
    last_.push_back(std::move(p));
  }
}

fs::Path DestinationResolver::resolve(std::span<const std::string_view> components) {
  walk(components);
  return last_.empty() ? game_ : last_.back().path;
}

fs::Path DestinationResolver::resolve(std::string_view relative_path) {
  const auto parts = detail::plain_components(relative_path);
  return resolve(parts);
}

std::optional<fs::Path> DestinationResolver::first_link(
    std::span<const std::string_view> components) {
  walk(components);
  for (const auto& p : last_) {
    if (!p.link) return std::nullopt;  // missing: so is everything below it
    if (*p.link) return p.path;
  }
  return std::nullopt;
}

fs::Path resolve_game_path(const fs::Path& game, std::span<const std::string> components) {
  DestinationResolver resolver{game};
  std::vector<std::string_view> views(components.begin(), components.end());
  return resolver.resolve(views);
}

// ---- The check ----

ImportResultOr<DestinationComparison> check_import_destination(
    const fs::Path& game, const std::string& package_path, std::span<const PackageEntry> entries,
    const std::optional<ImportProfileMapping>& mapping) {
  auto archive = PackageArchive::open(fs::Path(package_path));
  if (!archive) return std::unexpected(archive.error());
  DestinationResolver resolver{game};
  DestinationComparison out;
  std::vector<Comparison> jobs;
  std::optional<ImportEngineError> walk_failure;

  for (std::size_t i = 0; i < entries.size() && !walk_failure; ++i) {
    const auto& e = entries[i];
    const auto parts = detail::plain_components(e.relativePath);
    if (auto link = resolver.first_link(parts)) {
      walk_failure =
          error_of(ImportEngineErrorCode::invalidInstallationPath,
                   fmt::format("Import destination contains a symbolic link or junction: {}",
                               detail::path_text(*link)));
      break;
    }
    fs::Path destination = resolver.resolve(parts);
    auto st = resolver.parent_missing() ? fs::Result<fs::Status>(fs::Status{})
                                        : fs::status(destination, fs::Follow::no);
    if (!st || !st->exists()) {
      if (!e.isDirectory) out.newFiles = saturating_add(out.newFiles, 1);
      continue;
    }
    const bool folder = st->is_directory();
    // Something that is neither file nor folder (a pipe, a device) is never
    // opened: reading it could wait for ever.
    if (folder != e.isDirectory || (!folder && !st->is_file())) {
      ImportConflict c;
      c.path = path_to_slash_string(e.relativePath);
      c.kind = ImportConflictKind::typeMismatch;
      if (!folder) c.existingSizeBytes = st->size;
      if (!e.isDirectory) c.packageSizeBytes = e.sizeBytes;
      out.conflicts.push_back(std::move(c));
      continue;
    }
    if (folder) continue;
    const bool adapted = mapping && e.sizeBytes <= SAFE_ADAPTER_SIZE_LIMIT &&
                         path_rules::is_account_saved_variables_path(e.relativePath, *mapping);
    jobs.push_back(Comparison{i, std::move(destination), st->size, adapted});
  }

  // Adapted files are read whole; a large one runs alone.
  detail::MemoryBudget budget(48ULL << 20);
  detail::DecodeSlots slots;
  std::vector<Outcome> outcomes(jobs.size());
  std::uint64_t bytes = 0;
  for (const auto& j : jobs) bytes += entries[j.entry].sizeBytes;
  const unsigned threads = detail::threads_for(jobs.size(), bytes);
  auto failure = detail::run_in_order(
      jobs.size(), threads, [&](std::size_t pos) -> std::optional<ImportEngineError> {
        auto r = compare(*archive, entries[jobs[pos].entry], jobs[pos], mapping, budget, slots);
        if (!r) return r.error();
        outcomes[pos] = *r;
        return std::nullopt;
      });
  // A failure while comparing comes before a link met later in the walk.
  if (failure) return fail(std::move(*failure));
  if (walk_failure) return fail(std::move(*walk_failure));

  for (std::size_t k = 0; k < jobs.size(); ++k) {
    if (outcomes[k].identical) {
      out.identicalFiles = saturating_add(out.identicalFiles, 1);
      continue;
    }
    const auto& e = entries[jobs[k].entry];
    out.conflicts.push_back(ImportConflict{path_to_slash_string(e.relativePath),
                                           ImportConflictKind::fileContent, jobs[k].existing_size,
                                           outcomes[k].package_size});
  }
  std::sort(out.conflicts.begin(), out.conflicts.end(),
            [](const ImportConflict& a, const ImportConflict& b) { return a.path < b.path; });
  return out;
}

}  // namespace ondri::import_engine
