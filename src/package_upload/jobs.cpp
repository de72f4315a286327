// Upload jobs: one detached worker per upload, recorded in the process-wide
// upload registry. The worker checks the file (one read for its CRC-32) and,
// side by side with that, sends it in one streamed POST, taking the SHA-256
// and CRC-32 of the bytes it sends: a file that changed between the two reads
// fails before its last byte leaves, and the reported SHA-256 is always that
// of the object stored. The running check and the registration are
// one lock hold; a worker that fails in any way (or cannot be started) ends
// its job failed. Once the whole body was sent, the answer is awaited 30 s
// at most and only its first 64 KiB are read; a cancel from then on gives
// the answer a short grace (storage may already hold the object: a 2xx
// answer completes the job), then ends it cancelled.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "backup_engine/backup_engine.hpp"
#include "export_engine/package.hpp"
#include "package_upload/package_upload.hpp"
#include "package_upload/storage.hpp"
#include "path_rules/storage.hpp"
#include "support/fs/fs.hpp"
#include "support/hash/hash.hpp"
#include "support/http/http.hpp"
#include "support/jobs/lifecycle.hpp"
#include "support/sync/sync.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::package_upload {

namespace {

// Shared by a job's record copies and its worker.
struct UploadProgress {
  std::atomic<std::uint64_t> hashedBytes{0};
  std::atomic<std::uint64_t> sentBytes{0};
  std::atomic<std::uint64_t> totalBytes{0};
  std::atomic<std::uint8_t> phase{static_cast<std::uint8_t>(UploadPhase::checking)};
};

struct StoredUploadJob {
  std::string jobId;
  std::string gamePath;
  std::string packagePath;
  std::string fileName;
  std::uint64_t startedAtUnix = 0;
  std::optional<std::uint64_t> finishedAtUnix;
  JobState state = JobState::running;
  std::optional<PackageUploadResult> result;
  std::optional<std::string> errorMessage;
  std::shared_ptr<UploadProgress> progress = std::make_shared<UploadProgress>();
};

constexpr std::string_view kCancelledMessage = "The upload was cancelled.";
constexpr std::string_view kChangedMessage =
    "The file changed while it was being uploaded. Try again once nothing writes to it.";

PackageUploadError error(PackageUploadErrorCode code, std::string message) {
  return PackageUploadError{code, std::move(message)};
}
PackageUploadError invalid(std::string message) {
  return error(PackageUploadErrorCode::invalidRequest, std::move(message));
}

std::string path_text(const fs::Path& p) { return text::lossy_utf8(p.native()); }

PackageUploadJob snapshot(const StoredUploadJob& s) {
  PackageUploadJob j;
  jobs::copy_shared_members(j, s);
  j.packagePath = s.packagePath;
  j.fileName = s.fileName;
  j.phase = static_cast<UploadPhase>(s.progress->phase.load(std::memory_order_relaxed));
  const std::uint64_t hashed = s.progress->hashedBytes.load(std::memory_order_relaxed);
  const std::uint64_t sent = s.progress->sentBytes.load(std::memory_order_relaxed);
  const std::uint64_t total = s.progress->totalBytes.load(std::memory_order_relaxed);
  if (s.state == JobState::completed) {
    j.progressPercent = 100;
  } else if (total > 0) {
    const std::uint64_t p =
        std::min(hashed, total) * 8 / total + std::min(sent, total) * 92 / total;
    j.progressPercent = static_cast<std::uint8_t>(std::min<std::uint64_t>(p, 100));
  }
  j.processedBytes = std::to_string(sent);
  j.totalBytes = std::to_string(total);
  return j;
}

using Engine = jobs::JobEngine<StoredUploadJob, PackageUploadJob, PackageUploadError>;

Engine& engine() {
  static Engine jobs_engine({
      .kind = "package-upload",
      .snapshot = [](const Engine::Entry& e) { return snapshot(e.record); },
      .unavailable =
          [] {
            return error(PackageUploadErrorCode::uploadFailed,
                         "The upload list could not be read.");
          },
      .missing =
          [](std::string_view job_id) {
            return error(PackageUploadErrorCode::jobMissing,
                         fmt::format("No upload with the id {} is known.", job_id));
          },
      .key = path_rules::installation_storage_key,
  });
  return jobs_engine;
}

constexpr jobs::EndLog kEndLog{.module = "package_upload",
                               .completed = "Upload {} completed: {} bytes",
                               .cancelled = "Upload {} ended: {}",
                               .failed = "Upload {} ended: {}",
                               .cancel_warns = true};

void finish_upload_job(const std::string& job_id, const std::shared_ptr<UploadProgress>& progress,
                       UploadResult<PackageUploadResult> outcome) {
  progress->phase.store(static_cast<std::uint8_t>(UploadPhase::done));
  const JobState state = jobs::end_state(outcome, [](const PackageUploadError& e) {
    return e.code == PackageUploadErrorCode::uploadCancelled;
  });
  jobs::log_end(kEndLog, job_id, state, outcome ? outcome->sizeBytes : outcome.error().message);
  engine().registry().record_end(job_id, state, std::move(outcome));
}

struct UploadWork {
  fs::Path file;
  PackageUploadRequest request;
  std::shared_ptr<UploadProgress> progress;
  std::shared_ptr<jobs::JobControl> control;
};

// The checking pass: reads the file on its own, beside the sending, and
// takes its CRC-32. The bytes sent must have the same, or the file changed
// between the two reads.
struct Check {
  sync::Mutex mutex;
  std::condition_variable ended;
  bool done ONDRI_GUARDED_BY(mutex) = false;
  std::optional<std::uint32_t> crc ONDRI_GUARDED_BY(mutex);
  std::optional<PackageUploadError> error ONDRI_GUARDED_BY(mutex);
  std::atomic<bool> stop{false};  // the sending has ended without it

  void finish(std::optional<std::uint32_t> c, std::optional<PackageUploadError> e) {
    {
      sync::MutexLock lock(mutex);
      done = true;
      crc = c;
      error = std::move(e);
    }
    ended.notify_all();
  }
};

void check_file(const UploadWork& w, Check& check) {
  auto failed = [&](std::string message) {
    check.finish(std::nullopt, error(PackageUploadErrorCode::uploadFailed, std::move(message)));
  };
  auto file = fs::ReadFile::open(w.file);
  if (!file) return failed(fs::error_text(file.error()));
  std::vector<char> buf(kReadBufferBytes);
  std::uint32_t crc = 0;
  std::uint64_t hashed = 0;
  for (;;) {
    if (w.control->cancel.load() || check.stop.load())
      return check.finish(std::nullopt, error(PackageUploadErrorCode::uploadCancelled,
                                              std::string(kCancelledMessage)));
    auto n = file->read(buf);
    if (!n) return failed(fs::error_text(n.error()));
    if (*n == 0) break;
    crc = zip::crc32(std::string_view(buf.data(), *n), crc);
    hashed += *n;
    w.progress->hashedBytes.store(hashed, std::memory_order_relaxed);
  }
  if (hashed != w.progress->totalBytes.load()) return failed(std::string(kChangedMessage));
  // "checking" lasts as long as the checking pass, though bytes are already on their way.
  w.progress->phase.store(static_cast<std::uint8_t>(UploadPhase::sending));
  check.finish(crc, std::nullopt);
}

UploadResult<PackageUploadResult> upload_package_object(const UploadWork& w) {
  auto failed = [](std::string message) {
    return std::unexpected(error(PackageUploadErrorCode::uploadFailed, std::move(message)));
  };
  auto cancelled = [] {
    return std::unexpected(
        error(PackageUploadErrorCode::uploadCancelled, std::string(kCancelledMessage)));
  };
  const std::uint64_t total = w.progress->totalBytes.load();
  const std::atomic<bool>& cancel = w.control->cancel;

  // The two reads of the file run side by side: the checking pass, and the
  // body, whose SHA-256 (taken on a thread of its own) is the one reported:
  // it describes exactly the bytes that were sent.
  auto file = fs::ReadFile::open(w.file);
  if (!file) return failed(fs::error_text(file.error()));
  Check check;
  std::thread checker([&] { check_file(w, check); });
  struct Join {
    Check& check;
    std::thread& thread;
    ~Join() {
      check.stop = true;
      thread.join();
    }
  } join{check, checker};

  w.progress->sentBytes.store(0);
  hash::BackgroundSha256 sent_sha;
  std::uint32_t sent_crc = 0;
  std::uint64_t given = 0;
  std::optional<PackageUploadError> refusal;  // why the body was stopped
  std::string digest;
  http::BodySource body;
  body.length = total;
  body.read = [&](std::span<char> buf) -> std::expected<std::size_t, std::string> {
    if (cancel.load()) return std::unexpected("upload cancelled");
    {
      sync::MutexLock lock(check.mutex);
      if (check.error) {
        refusal = check.error;
        return std::unexpected(refusal->message);
      }
    }
    auto n = file->read(buf);
    if (!n) {
      refusal = error(PackageUploadErrorCode::uploadFailed, fs::error_text(n.error()));
      return std::unexpected(refusal->message);
    }
    if (*n == 0) {
      refusal = error(PackageUploadErrorCode::uploadFailed, std::string(kChangedMessage));
      return std::unexpected(refusal->message);
    }
    const std::string_view piece(buf.data(), *n);
    sent_sha.update(piece);
    sent_crc = zip::crc32(piece, sent_crc);
    given += *n;
    // The last piece is held back until both reads agree.
    if (given >= total) {
      sync::MutexLock lock(check.mutex);
      lock.wait(check.ended, [&]() ONDRI_REQUIRES(check.mutex) { return check.done; });
      if (check.error)
        refusal = check.error;
      else if (*check.crc != sent_crc)
        refusal = error(PackageUploadErrorCode::uploadFailed, std::string(kChangedMessage));
      lock.unlock();
      if (refusal) return std::unexpected(refusal->message);
      digest = sent_sha.hex_digest();
    }
    w.progress->sentBytes.store(given, std::memory_order_relaxed);
    return *n;
  };

  http::Request req(http::BodyCap{kAnswerBodyCap});
  req.method = http::Method::post;
  req.url =
      storage_object_url(w.request.supabaseUrl, bucket_of(w.request.target), w.request.objectPath);
  req.headers = storage_headers(w.request.supabaseAnonKey, w.request.accessToken);
  req.headers.push_back({"x-upsert", "true"});
  req.headers.push_back({"Content-Type", "application/zip"});
  req.body = std::move(body);
  req.user_agent = true;
  req.limits = kUploadLimits;
  req.cancel = &cancel;
  req.cancel_scope = http::CancelScope::until_body_sent;
  // Of the answer only its status and the start of an error's text matter.
  StorageAnswer answer;
  auto head = http::stream(req, answer.sink());
  const auto& [seen, answer_body, read_enough] = answer;
  w.progress->sentBytes.store(given, std::memory_order_relaxed);

  // Storage has taken the object once it answered 2xx, whatever came after.
  if (seen && seen->success() && !digest.empty()) {
    w.progress->sentBytes.store(total);
    return PackageUploadResult{w.request.objectPath, std::to_string(total), digest};
  }
  if (cancel.load()) return cancelled();
  if (refusal) return std::unexpected(*refusal);
  if (!seen)
    return failed(head ? std::string("The storage service sent no answer.") : head.error().message);
  if (seen->success())
    return failed("The storage service answered before the whole file was sent.");
  // What came of a body cut off by the time limit is still the service's text.
  const bool readable = head || read_enough || !answer_body.empty();
  std::string text = readable ? http::body_text(answer_body, seen->header("content-type"))
                              : std::string(kUnreadableBody);
  text = without_credentials(std::move(text), w.request.supabaseAnonKey, w.request.accessToken);
  return failed(storage_upload_error_message(w.request.target, seen->status, text));
}

std::string size_limit_message(PackageTarget target, std::uint64_t size) {
  const std::uint64_t mib = size / 1'048'576;
  if (target == PackageTarget::backup)
    return fmt::format(
        "This restore point is {} MB, and your account accepts up to {} MB. Back up a single "
        "account or character instead of the whole folder — most of the size is data AddOns "
        "rebuild by themselves, not your settings.",
        mib, 200);
  return fmt::format(
      "This package is {} MB. A published package may be up to {} MB — export the UI as a shared "
      "UI, which carries your settings without copying other people's AddOns.",
      mib, 200);
}

std::optional<PackageUploadError> running_refusal(const std::vector<Engine::Entry>& list) {
  for (const auto& e : list)
    if (e.record.state == JobState::running)
      return invalid(fmt::format("An upload is already running ({}). Wait for it to finish.",
                                 e.record.fileName));
  return std::nullopt;
}

UploadResult<void> check_upload_request(const PackageUploadRequest& request) {
  if (!is_valid_storage_object_path(request.objectPath))
    return std::unexpected(invalid(std::string(kInvalidObjectPathMessage)));
  if (text::is_blank(request.accessToken))
    return std::unexpected(invalid("You must be signed in to upload a package."));
  if (!is_allowed_storage_base(request.supabaseUrl))
    return std::unexpected(invalid(std::string(kInsecureBackendMessage)));
  return {};
}

}  // namespace

UploadResult<path_rules::InstallationPath> check_upload_start(const std::string& game_path,
                                                              const PackageUploadRequest& request) {
  if (auto r = check_upload_request(request); !r) return std::unexpected(r.error());
  auto installation = path_rules::InstallationPath::check(game_path);
  if (!installation) return std::unexpected(invalid(std::move(installation.error())));
  return std::move(*installation);
}

UploadResult<PackageUploadJob> start_package_upload(
    const path_rules::InstallationPath& installation, const std::string& package_path,
    const PackageUploadRequest& request) {
  if (auto r = check_upload_request(request); !r) return std::unexpected(r.error());

  fs::Path file;
  if (request.target == PackageTarget::backup) {
    auto found = backup_engine::resolve_backup_archive(installation, package_path);
    if (!found) return std::unexpected(invalid(found.error().message));
    file = *found;
  } else {
    auto found = export_engine::resolve_export_package(installation, package_path);
    if (!found) return std::unexpected(invalid(found.error().message));
    file = *found;
  }
  // The path as given must not be a link either: what is sent is what was chosen.
  auto given = fs::status(package_path, fs::Follow::no);
  if (!given) return std::unexpected(invalid(fs::error_text(given.error())));
  auto st = fs::status(file, fs::Follow::no);
  if (!st) return std::unexpected(invalid(fs::error_text(st.error())));
  if (!st->is_file() || given->is_link || given->type == fs::EntryType::symlink)
    return std::unexpected(invalid("The selected path is not a file."));
  if (st->size == 0) return std::unexpected(invalid("The file is empty."));
  if (st->size > kMaxUploadBytes)
    return std::unexpected(error(PackageUploadErrorCode::packageTooLarge,
                                 size_limit_message(request.target, st->size)));

  StoredUploadJob record;
  record.gamePath = installation.text();
  record.packagePath = path_text(file);
  record.fileName = file.has_filename() ? text::lossy_utf8(file.filename().native()) : "";
  record.progress->totalBytes.store(st->size);
  auto entry = engine().start(installation.text(), record, running_refusal);
  if (!entry) return std::unexpected(entry.error());
  const PackageUploadJob answer = engine().snapshot(*entry);
  const std::string job_id = entry->record.jobId;
  UploadWork work{file, request, entry->record.progress, entry->control};
  auto failed = [](std::string message) {
    return error(PackageUploadErrorCode::uploadFailed, std::move(message));
  };
  auto spawned = Engine::spawn({
      .work = [job_id,
               work] { finish_upload_job(job_id, work.progress, upload_package_object(work)); },
      .end =
          [job_id, progress = work.progress](PackageUploadError e) {
            finish_upload_job(job_id, progress, std::unexpected(std::move(e)));
          },
      .thrown = failed,
      .unstarted = failed,
  });
  if (!spawned) return std::unexpected(spawned.error());
  return answer;
}

UploadResult<std::vector<PackageUploadJob>> list_package_upload_jobs(
    const path_rules::InstallationPath& installation) {
  return engine().list(installation.text());
}

UploadResult<PackageUploadJob> cancel_package_upload_job(const std::string& job_id) {
  return engine().cancel(job_id);
}

void clear_upload_jobs_for_tests() { engine().clear_for_tests(); }

}  // namespace ondri::package_upload
