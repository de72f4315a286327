// What the export engine's files share among themselves: the error builders,
// the progress counter, path tests and orderings, the package writer and its
// read-back check, and the picture records. Not for other modules.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "export_engine/export_engine.hpp"
#include "export_engine/package.hpp"
#include "support/fs/fs.hpp"

namespace ondri::zip {
class DeflateAhead;
}

namespace ondri::export_engine {

inline constexpr std::string_view kCancelledMessage = "Export was stopped by user.";
inline constexpr std::uint64_t kPictureLimit = 8'388'608;
inline constexpr std::size_t kMaxScreenshots = 6;

ExportEngineError export_failed_error(std::string_view inner);
ExportEngineError validation_failed_error(std::string_view inner);
ExportEngineError invalid_archive_error(std::string_view inner);
ExportEngineError cancelled_error();
ExportEngineError io_error(const std::error_code& ec);
ExportEngineError missing_directory_error(const fs::Path& dir);
ExportEngineError directory_error(const fs::Path& dir, std::string_view reason);

std::unexpected<ExportEngineError> fail(ExportEngineError e);

// The path as text, ill-formed UTF-8 replaced.
std::string path_text(const fs::Path& p);
std::string slash_text(const fs::Path& p);  // also every '\' turned into '/'

// The game's fixed folder names, found the way Windows would (without case).
fs::Path wtf_folder(const fs::Path& game);
fs::Path addons_folder(const fs::Path& game);

ExportResult<void> require_export_directory(const fs::Path& dir);
ExportResult<void> check_export_cancelled(const std::atomic<bool>* cancel);
ExportResult<std::uint64_t> unix_now();

// The relative path of `p` below `base`, compared component by component.
std::optional<fs::Path> relative_below(const fs::Path& p, const fs::Path& base);
// slash_text of relative_below, without making the relative path.
std::optional<std::string> relative_slash_text(const fs::Path& p, const fs::Path& base);
bool path_starts_with_wtf(std::string_view path_text);
bool path_has_saved_variables(const fs::Path& p);
bool is_lua_backup_file(const fs::Path& p);
// Component order, each component by its bytes: "A" before "A-b".
bool component_less(const fs::Path& a, const fs::Path& b);
// Of texts that split into their components at each '/' alone (no doubled
// or trailing separator: `plain_text`), both absolute or both relative,
// component_less compares them as it does their paths.
bool plain_text(std::string_view s);
bool plain_component_less(std::string_view a, std::string_view b);
bool ascii_folded_less(std::string_view a, std::string_view b);

// Every file below a folder, depth first; links are neither listed nor entered.
ExportResult<std::vector<fs::Path>> list_export_files(const fs::Path& folder);

// The selected files, checked and sorted; with `ahead`, each long one is
// started there as soon as it has been looked at.
ExportResult<std::vector<fs::Path>> validate_saved_variables_selection(
    const fs::Path& game, const std::vector<std::string>& paths,
    zip::DeflateAhead* ahead = nullptr);
ExportResult<void> validate_export_selection(const fs::Path& game,
                                             const ExportSelection& selection);
// Refuses a selection whose path texts (SavedVariables paths, pictures, the
// package pictures are carried from, scope folder names) hold a NUL, before
// any of them reaches the file system.
ExportResult<void> check_selection_path_texts(const ExportSelection& selection);
bool path_in_export_scope(const fs::Path& path, const fs::Path& wtf,
                          const std::optional<ExportScope>& scope);
bool path_in_shared_character(const fs::Path& path, const fs::Path& game,
                              const std::optional<CharacterTarget>& character);
bool settings_file_taken(const fs::Path& path, const fs::Path& game, const fs::Path& wtf,
                         const ExportSelection& s);

struct FileStats {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
};
ExportResult<FileStats> file_stats(const std::vector<fs::Path>& paths);
// Each file's own status (links not followed), looked at once for all that
// needs it; `file_stats` of the same files from them, without looking again.
std::vector<fs::Result<fs::Status>> file_statuses(const std::vector<fs::Path>& paths);
ExportResult<FileStats> file_stats(const std::vector<fs::Path>& paths,
                                   const std::vector<fs::Result<fs::Status>>& statuses);
std::uint64_t wtf_directory_count(const fs::Path& wtf, const std::vector<fs::Path>& paths);

std::size_t char_count(std::string_view s);  // Unicode scalar values
std::string package_file_name(std::string_view profile_name);
std::vector<std::string> normalize_export_tags(const std::vector<std::string>& tags);
std::string share_profile_key(const std::optional<CharacterTarget>& character);

// A picture written into a package: its archive name and its source.
struct ExportPicture {
  std::string archiveName;
  std::variant<fs::Path, std::string> source;  // a file, or bytes carried over
};
struct CarriedPictures {
  std::vector<ExportPicture> screenshots;
  std::optional<ExportPicture> banner;
};
bool is_package_picture_extension(std::string_view lower_extension);
std::string lower_extension(std::string_view name);
ExportResult<ExportPicture> load_export_picture(const std::string& path, std::string_view stem);
ExportResult<std::vector<ExportPicture>> collect_export_screenshots(
    const std::vector<std::string>& paths);
ExportResult<std::optional<ExportPicture>> load_export_banner(
    const std::optional<std::string>& path);
CarriedPictures carry_package_pictures(const InstallationPath& installation,
                                       const std::optional<std::string>& from);
std::string picture_data_uri(std::string_view lower_ext, std::string_view bytes);

// Counts steps and reports whole percentages.
struct ExportProgress {
  ProgressObserver report;
  std::uint64_t total = 1;
  std::uint64_t done = 0;
  void advance();
  void report_now() const;
};

struct ExportPackageRequest {
  fs::Path destination;
  std::optional<CharacterTarget> sharedCharacter;
  fs::Path gameFolder;
  ExportProgress* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::vector<fs::Path> wtfFiles;
  // Each of wtfFiles' own status when the caller has looked already (as
  // `file_statuses`); empty, the plan looks itself.
  std::vector<fs::Result<fs::Status>> wtfStatuses;
  std::vector<fs::Path> savedVariablesFiles;  // subset of wtfFiles, counted as written
  std::vector<ExportPicture> screenshots;
  std::optional<ExportPicture> banner;
  ExportManifest manifest;             // metadata.savedVariablesBytes is filled by the writer
  zip::DeflateAhead* ahead = nullptr;  // files already being deflated
};

ExportResult<ExportManifest> write_export_package(ExportPackageRequest& request);

// Opens the file manager on a folder; tests swap it.
using FolderOpener = std::function<std::expected<void, std::string>(const fs::Path&)>;
void set_folder_opener(FolderOpener opener);

// Whether an export of `selected` SavedVariables files reads its long files
// while it still checks them (many files, on a machine of many cores); a
// test may decide it either way, and nullopt gives the choice back.
bool reads_while_checking(std::size_t selected);
void set_reads_while_checking(std::optional<bool> forced);

// The export run itself, without the per-installation slot (the caller holds it).
ExportResult<ExportFileInfo> run_export(const InstallationPath& installation,
                                        const ExportSelection& selection,
                                        const ProgressObserver& progress,
                                        const std::atomic<bool>* cancel);

// The per-installation export slot shared by jobs and the export without a job.
class ExportSlot {
 public:
  // Keyed by the installation's identity, as the jobs are.
  static ExportResult<ExportSlot> acquire(const InstallationPath& installation);
  ExportSlot(ExportSlot&& o) noexcept : key_(std::move(o.key_)) { o.key_.reset(); }
  ExportSlot& operator=(ExportSlot&&) = delete;
  ~ExportSlot();

 private:
  explicit ExportSlot(std::string key) : key_(std::move(key)) {}
  std::optional<std::string> key_;
};

// Tests only: forget every export job.
void clear_export_jobs_for_tests();

// `work(from, to)` over [0, n) in equal runs, one per `per_thread` items
// (at least one run, at most `most_threads`), every run but the first on a
// thread of its own that carries the caller's faults; returns once all are
// done.
template <class Work>
void in_runs(std::size_t n, std::size_t per_thread, std::size_t most_threads, const Work& work) {
  const std::size_t threads = std::clamp<std::size_t>(n / per_thread, 1, most_threads);
  const std::size_t each = (n + threads - 1) / threads;
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t)
    pool.emplace_back(
        fs::faults::carry([&, t] { work(std::min(t * each, n), std::min((t + 1) * each, n)); }));
  work(0, std::min(each, n));
}

}  // namespace ondri::export_engine
