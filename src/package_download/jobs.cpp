// Download jobs: one detached worker per download, recorded in the
// process-wide download registry. The body streams through one buffer into
// "<final name>.part" and the SHA-256, and the partial file is moved into
// place only when complete; a failed or cancelled download removes it.
// The running check and the registration are one lock hold, and a worker
// that fails in any way (or cannot be started) ends its job failed.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "backup_engine/backup_engine.hpp"
#include "backup_engine/restore.hpp"
#include "export_engine/package.hpp"
#include "package_download/package_download.hpp"
#include "path_rules/storage.hpp"
#include "support/cleanup/cleanup.hpp"
#include "support/fs/fs.hpp"
#include "support/hash/hash.hpp"
#include "support/http/http.hpp"
#include "support/jobs/lifecycle.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::package_download {

namespace {

// Counters shared by the worker, which writes them for each piece, and the snapshots, which read
// them. Being atomic, they need no registry lock while data arrives. A total of 0 means that no
// length is known.
struct DownloadProgress {
  std::atomic<std::uint64_t> receivedBytes{0};
  std::atomic<std::uint64_t> totalBytes{0};
};

// What the registry keeps of a download. The starter fills in path and file name; the job id is
// read back from the registered entry.
struct StoredDownloadJob {
  std::string jobId;
  std::string gamePath;
  std::string fileName;
  JobState state = JobState::running;
  std::uint64_t startedAtUnix = 0;
  std::optional<std::uint64_t> finishedAtUnix;
  std::optional<PackageDownloadResult> result;
  std::optional<std::string> errorMessage;
  // Copies of a record share these counters, so the worker and the registry see the same numbers.
  // The worker's own pointer keeps them alive even when the record is dropped first.
  std::shared_ptr<DownloadProgress> progress = std::make_shared<DownloadProgress>();
};

// Package and restore-point downloads: 30 s to connect, and 30 s for the
// answer's head and for each read of the body; the whole at the pace of a
// slow line at least, so a server that drips cannot hold the job.
constexpr http::Limits kDownloadLimits{.connect = std::chrono::seconds(30),
                                       .total = http::kLargeTransferFloor,
                                       .stall = std::chrono::seconds(30),
                                       .slowest_rate = http::kSlowestReasonableRate};
constexpr std::string_view kTooLarge = "This file is larger than the app accepts.";

PackageDownloadError error(PackageDownloadErrorCode code, std::string message) {
  return PackageDownloadError{code, std::move(message)};
}

std::string path_text(const fs::Path& p) { return text::lossy_utf8(p.native()); }

// Turns a record into what callers see. The counters are read separately and without ordering, so
// a running job may show a received count and a total from slightly different moments. A completed
// job shows 100 whatever they say.
PackageDownloadJob snapshot(const StoredDownloadJob& s) {
  PackageDownloadJob j;
  jobs::copy_shared_members(j, s);
  j.fileName = s.fileName;
  const std::uint64_t received = s.progress->receivedBytes.load(std::memory_order_relaxed);
  const std::uint64_t total = s.progress->totalBytes.load(std::memory_order_relaxed);
  if (s.state == JobState::completed)
    j.progressPercent = 100;
  else
    j.progressPercent = jobs::percent_of(received, total, 100);
  j.processedBytes = std::to_string(received);
  j.totalBytes = std::to_string(total);
  return j;
}

using Engine = jobs::JobEngine<StoredDownloadJob, PackageDownloadJob, PackageDownloadError>;

// The one registry of the process, made at the first call; C++ makes that initialisation happen
// once even when threads race for it. Jobs are grouped by the storage key of the installation
// path.
Engine& engine() {
  static Engine jobs_engine({
      .kind = "package-download",
      .snapshot = [](const Engine::Entry& e) { return snapshot(e.record); },
      .unavailable =
          [] {
            return error(PackageDownloadErrorCode::downloadFailed,
                         "The download list could not be read.");
          },
      .missing =
          [](std::string_view job_id) {
            return error(PackageDownloadErrorCode::jobMissing,
                         fmt::format("No download with the id {} is known.", job_id));
          },
      .key = path_rules::installation_storage_key,
  });
  return jobs_engine;
}

constexpr jobs::EndLog kEndLog{.module = "package_download",
                               .completed = "Download {} completed: {} bytes",
                               .cancelled = "Download {} ended: {}",
                               .failed = "Download {} ended: {}",
                               .cancel_warns = true};

// Ends a job for both the worker's normal result and its failure path. The log line comes first
// because the outcome is moved into the registry afterwards, and so a caller who sees the job
// ended also finds its line in the log.
void finish_download_job(const std::string& job_id, DownloadResult<PackageDownloadResult> outcome) {
  const JobState state = jobs::end_state(outcome, [](const PackageDownloadError& e) {
    return e.code == PackageDownloadErrorCode::downloadCancelled;
  });
  jobs::log_end(kEndLog, job_id, state, outcome ? outcome->sizeBytes : outcome.error().message);
  engine().registry().record_end(job_id, state, std::move(outcome));
}

// What the worker needs, held by value, since it runs on after the request and the installation of
// the caller are gone. Counters and cancel flag are shared with the registry instead.
struct DownloadWork {
  fs::Path game;
  PackageTarget target = PackageTarget::package;
  std::optional<std::string> expected_sha256;
  std::string url;
  fs::Path final_path;
  std::shared_ptr<DownloadProgress> progress;
  std::shared_ptr<jobs::JobControl> control;
};

// "Backup.ZIP" gives "Backup.zip.part" and "My-Cool-UI-1.2.0.ondri" gives
// "My-Cool-UI-1.2.0.ondri.part". The partial file lies in the final folder, so the closing rename
// stays within one directory.
fs::Path partial_path_of(const fs::Path& final_path, PackageTarget target) {
  fs::Path p = final_path;
  p.replace_extension(target == PackageTarget::backup ? ".zip" : ".ondri");
  p += ".part";
  return p;
}

// Whether a downloaded file reads as a restore point, as a restore would
// read it: its directory, its manifest, every entry's name and kind, then
// every file's content against its size and CRC. Nothing else is kept in
// the backups folder, whatever a link led to.
std::optional<std::string> not_a_restore_point(const fs::Path& file, const fs::Path& game) {
  auto reader = zip::Reader::open(file);
  if (!reader) return reader.error().message;
  // A restore reads an archive without one too; one that the program wrote
  // always has it.
  if (!reader->find(backup_engine::kManifestName))
    return backup_engine::invalid_archive(
               fmt::format("it holds no {}", backup_engine::kManifestName))
        .message;
  auto checked = backup_engine::restore::check_archive(*reader, game);
  if (!checked) return checked.error().message;
  for (const auto& item : checked->items) {
    if (item.is_dir) continue;
    // The content is thrown away: reading each file to its end is what brings a wrong size or CRC
    // to light.
    auto read =
        reader->read_to(item.index, [](std::string_view) -> zip::Result<void> { return {}; });
    if (!read) return read.error().message;
  }
  // No reason means that the file is accepted.
  return std::nullopt;
}

// 0: the real ceilings.
std::atomic<std::uint64_t> test_ceiling{0};

DownloadResult<PackageDownloadResult> download_package_file(const DownloadWork& w) {
  // Read once, so a ceiling changed meanwhile does not touch a download under way.
  const std::uint64_t override_bytes = test_ceiling.load();
  const std::uint64_t ceiling = override_bytes != 0                 ? override_bytes
                                : w.target == PackageTarget::backup ? kMaxBackupDownloadBytes
                                                                    : kMaxPackageDownloadBytes;
  const fs::Path partial = partial_path_of(w.final_path, w.target);
  // Hashed beside the transfer, so the network thread only receives and writes.
  hash::BackgroundSha256 sha;
  // The head callback can hand back a text but no error code, so the full error is kept here for
  // use after the transfer.
  std::optional<PackageDownloadError> refusal;

  http::Request req(http::BodyCap{ceiling});
  req.url = w.url;
  req.user_agent = true;
  req.limits = kDownloadLimits;
  // Signed links may answer with a redirect to the file: followed on https only.
  req.redirects = http::Redirects::https_only;
  // Points into the shared control, which `w` keeps alive for the whole transfer.
  req.cancel = &w.control->cancel;
  http::Sink sink;
  // Refusing here stops the transfer before the body, so an error page is not stored as a package.
  sink.on_head = [&](const http::Head& head) -> std::expected<void, std::string> {
    if (!head.success()) {
      refusal =
          error(PackageDownloadErrorCode::downloadFailed,
                fmt::format("{}: the package could not be fetched. The link may have expired.",
                            http::status_text(head.status)));
      return std::unexpected(refusal->message);
    }
    // Without an announced length the total stays 0 until the download has completed.
    if (head.content_length) w.progress->totalBytes.store(*head.content_length);
    return {};
  };
  std::uint64_t received = 0;
  sink.on_data = [&](std::string_view piece) -> std::expected<void, std::string> {
    // The hash takes the pieces in the order they arrive, so the file need not be read again for
    // its checksum.
    sha.update(piece);
    received += piece.size();
    w.progress->receivedBytes.store(received, std::memory_order_relaxed);
    return {};
  };
  auto transfer = http::download_to_file(req, partial, sink);
  if (!transfer) {
    // A refusal from the head goes first, so its own code and text are reported whatever the
    // transfer calls the stop.
    if (refusal) return std::unexpected(std::move(*refusal));
    const auto& e = transfer.error();
    switch (e.kind) {
      case http::Error::Kind::cancelled:
        return std::unexpected(
            error(PackageDownloadErrorCode::downloadCancelled, "The download was cancelled."));
      case http::Error::Kind::too_large:
        return std::unexpected(
            error(PackageDownloadErrorCode::packageTooLarge, std::string(kTooLarge)));
      default:
        return std::unexpected(error(PackageDownloadErrorCode::downloadFailed, e.message));
    }
  }
  // The transfer removed its partial file when it failed; from here on every
  // failure does.
  Cleanup remove_partial([&] { (void)fs::remove_file(partial); });
  // A cancel that came with the last piece still wins: nothing is moved into place.
  if (w.control->cancel.load())
    return std::unexpected(
        error(PackageDownloadErrorCode::downloadCancelled, "The download was cancelled."));
  // Taken after the transfer, when the last piece has been handed over. The expected value is
  // lowered below because callers may name it in capitals.
  const std::string digest = sha.hex_digest();
  if (w.expected_sha256 && text::ascii_lower(*w.expected_sha256) != digest)
    return std::unexpected(error(PackageDownloadErrorCode::downloadFailed,
                                 "The downloaded file does not match its checksum, so it was not "
                                 "kept. Try the download again."));
  // Read under the partial name, so a file that is refused has not appeared in the backups list
  // under its final name.
  if (w.target == PackageTarget::backup) {
    if (auto why = not_a_restore_point(partial, w.game))
      return std::unexpected(error(
          PackageDownloadErrorCode::downloadFailed,
          fmt::format("The downloaded file is not a restore point, so it was not kept: {}", *why)));
  }
  // Replaces an older file of the same name in one step; when the move fails, that file stays as
  // it was.
  if (auto moved = fs::rename(partial, w.final_path); !moved)
    return std::unexpected(
        error(PackageDownloadErrorCode::downloadFailed, fs::error_text(moved.error())));
  // Called off only after the move, so a failed rename still removes the partial file.
  remove_partial.cancel();
  // Gives a download without an announced length a total at its end: 77 received bytes show as 77
  // of 77.
  if (w.progress->totalBytes.load() == 0) w.progress->totalBytes.store(received);
  PackageDownloadResult result;
  result.packagePath = path_text(w.final_path);
  result.fileName =
      w.final_path.has_filename() ? text::lossy_utf8(w.final_path.filename().native()) : "";
  result.sizeBytes = std::to_string(received);
  result.sha256 = digest;
  return result;
}

// 64 hex digits, the 32 bytes of a SHA-256, in either letter case.
bool is_sha256_hex(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The condition handed to the engine's start: an entry still running refuses the new job, and no
// error lets it register. The target is not looked at, so a package also blocks a restore point.
std::optional<PackageDownloadError> running_refusal(const std::vector<Engine::Entry>& list) {
  for (const auto& e : list)
    if (e.record.state == JobState::running)
      return error(PackageDownloadErrorCode::invalidRequest,
                   fmt::format("A download is already running ({}). Wait for it to finish.",
                               e.record.jobId));
  return std::nullopt;
}

DownloadResult<void> check_download_link(const PackageDownloadRequest& request) {
  const std::string_view url = text::trim(request.url);
  if (url.size() < 8 || !url.starts_with("https://"))
    return std::unexpected(error(PackageDownloadErrorCode::invalidRequest,
                                 "The download link is not a secure address."));
  return {};
}

}  // namespace

DownloadResult<path_rules::InstallationPath> check_download_start(
    const std::string& game_path, const PackageDownloadRequest& request) {
  // The link is judged before the installation, so a request with both wrong gets the link's
  // message.
  if (auto r = check_download_link(request); !r) return std::unexpected(r.error());
  auto installation = path_rules::InstallationPath::check(game_path);
  if (!installation)
    return std::unexpected(
        error(PackageDownloadErrorCode::invalidRequest, std::move(installation.error())));
  return std::move(*installation);
}

// Checks the request, makes the folder, registers the job and then starts its worker. What can be
// refused from the request alone comes before the registration, so a refused start leaves no job
// in the list.
DownloadResult<PackageDownloadJob> start_package_download(
    const path_rules::InstallationPath& installation, const PackageDownloadRequest& request) {
  // Checked again here, since this function can be called without check_download_start.
  if (auto r = check_download_link(request); !r) return std::unexpected(r.error());
  const std::string url(text::trim(request.url));
  const bool restore_point = request.target == PackageTarget::backup;
  // What players install is checked against what was published: a shared UI
  // without its checksum is not downloaded at all.
  if (!restore_point && !request.sha256)
    return std::unexpected(
        error(PackageDownloadErrorCode::invalidRequest,
              "This release names no checksum, so it cannot be installed safely. "
              "Ask its author to publish it again."));
  if (request.sha256 && !is_sha256_hex(*request.sha256))
    return std::unexpected(error(PackageDownloadErrorCode::invalidRequest,
                                 "The expected checksum is not a SHA-256 value."));
  fs::Path folder;
  if (restore_point) {
    auto dir = backup_engine::installation_backups_dir(installation);
    if (!dir)
      return std::unexpected(error(PackageDownloadErrorCode::invalidRequest, dir.error().message));
    folder = *dir;
  } else {
    auto dir = export_engine::installation_exports_dir(installation);
    if (!dir)
      return std::unexpected(error(PackageDownloadErrorCode::invalidRequest, dir.error().message));
    folder = *dir;
  }
  if (auto made = fs::create_directories(folder); !made)
    return std::unexpected(
        error(PackageDownloadErrorCode::downloadFailed, fs::error_text(made.error())));
  // A restore point goes by its own file name, or by the profile name when it has none.
  const std::string name =
      restore_point
          ? download_file_name(true, request.fileName ? *request.fileName : request.profileName, "")
          : download_file_name(false, request.profileName, request.version);
  const fs::Path final_path = folder / name;

  StoredDownloadJob record;
  record.gamePath = installation.text();
  record.fileName = name;
  auto entry = engine().start(installation.text(), record, running_refusal);
  if (!entry) return std::unexpected(entry.error());
  // Taken before the worker starts, so the answer shows a running job with both counters at 0,
  // even if the download ends at once.
  const PackageDownloadJob answer = engine().snapshot(*entry);
  const std::string job_id = entry->record.jobId;
  // Filled by position: the values must follow the order in which DownloadWork declares its
  // members.
  DownloadWork work{installation.path(), request.target,         request.sha256, url,
                    final_path,          entry->record.progress, entry->control};
  auto failed = [](std::string message) {
    return error(PackageDownloadErrorCode::downloadFailed, std::move(message));
  };
  // The callbacks hold copies, as the worker outlives this call. `end` closes the job when the
  // work throws or its thread cannot be started; otherwise the entry would stay running and block
  // later downloads of this installation.
  auto spawned = Engine::spawn({
      .work = [job_id, work] { finish_download_job(job_id, download_package_file(work)); },
      .end =
          [job_id](PackageDownloadError e) {
            finish_download_job(job_id, std::unexpected(std::move(e)));
          },
      .thrown = failed,
      .unstarted = failed,
  });
  if (!spawned) return std::unexpected(spawned.error());
  return answer;
}

DownloadResult<std::vector<PackageDownloadJob>> list_package_download_jobs(
    const path_rules::InstallationPath& installation) {
  return engine().list(installation.text());
}

// Sets off the cancel and answers with the job as it stands, which may still be running; the
// worker records the end.
DownloadResult<PackageDownloadJob> cancel_package_download_job(const std::string& job_id) {
  return engine().cancel(job_id);
}

void clear_download_jobs_for_tests() { engine().clear_for_tests(); }

// No value stores 0, which brings back the ceilings by target.
void set_size_ceiling_for_tests(std::optional<std::uint64_t> bytes) {
  test_ceiling.store(bytes.value_or(0));
}

}  // namespace ondri::package_download
