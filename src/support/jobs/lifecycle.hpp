// A job's lifecycle, written once for every long-running engine: the start
// (the running check, the start time, the id and the registration, the check
// made again in the registration's lock hold), the worker (whose every
// failure ends the job), the list, the cancel and the page's copy of a job.
// An engine keeps its record, its sentences and its work; what it says is
// handed over as `JobWords`.
//
// Every engine keys its registry by the installation's identity
// (`path_rules::installation_storage_key`, the key of its data folders, which
// names the folder the writer's claim knows by device and inode), not by the
// text the page sent, so two spellings of one folder share one job list and
// one running check.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/jobs/jobs.hpp"

namespace ondri::jobs {

// How a job list shows its jobs.
enum class ListOrder : std::uint8_t {
  // The newest start second first; jobs started within one second in the
  // order they were started.
  by_start,
  // The newest registered first.
  newest_first,
};

// What an engine says of its jobs. Job is the engine's record (with
// `jobId`, `state`, and its times as whole seconds since 1970:
// `startedAtUnix` and an optional `finishedAtUnix`), Page the record the page
// is given (the times as text, copy_shared_members), Error the engine's error.
template <typename Job, typename Page, typename Error>
struct JobWords {
  using Entry = typename JobRegistry<Job>::Entry;
  // The id's first part: "backup" gives "backup-{seconds}-{number}".
  std::string_view kind;
  std::function<Page(const Entry&)> snapshot;
  // The registry's records may be half changed ("... job state is unavailable.").
  std::function<Error()> unavailable;
  // No job has that id (a cancel).
  std::function<Error(std::string_view job_id)> missing;
  // The registry's key of the installation a game path names: a start and a
  // list of one installation always meet. Empty: the text itself.
  std::function<std::string(std::string_view game_path)> key = {};
  // The start time, read after the running check; an error refuses the start.
  std::function<std::expected<std::uint64_t, Error>()> clock = [] {
    return std::expected<std::uint64_t, Error>(now_unix());
  };
  // The id's number; empty: the engine's own count from 1.
  std::function<std::uint64_t()> number = {};
  ListOrder order = ListOrder::by_start;
};

// A started job's worker. `work` runs the job and records its end; when it
// cannot (it threw, or no thread could be started) `end` records the error
// instead, so no job stays running for ever.
template <typename Error>
struct JobWorker {
  std::function<void()> work;
  std::function<void(Error)> end;
  // The error a worker that threw ends with, from what it threw.
  std::function<Error(std::string)> thrown;
  // The error of a thread that could not be started, from the system's text;
  // the start answers it too.
  std::function<Error(std::string)> unstarted;
  // How the thread is started; empty: spawn_worker.
  std::function<std::expected<void, std::string>(std::function<void()>,
                                                 std::function<void(std::string)>)>
      launch = {};
};

// The members a page's copy of a job shares with the engine's record: the
// id, the game path, the state, the result, the error's message and the
// times, which the page is given as text.
template <typename Page, typename Job>
void copy_shared_members(Page& page, const Job& job) {
  page.jobId = job.jobId;
  page.gamePath = job.gamePath;
  page.state = job.state;
  page.startedAtUnix = std::to_string(job.startedAtUnix);
  page.finishedAtUnix = time_text(job.finishedAtUnix);
  page.result = job.result;
  page.errorMessage = job.errorMessage;
}

template <typename Job, typename Page, typename Error>
class JobEngine {
 public:
  using Registry = JobRegistry<Job>;
  using Entry = typename Registry::Entry;
  using Words = JobWords<Job, Page, Error>;
  // The running check: an error refuses the start.
  using Refuse = std::function<std::optional<Error>(const std::vector<Entry>&)>;

  explicit JobEngine(Words words) : words_(std::move(words)) {}
  JobEngine(const JobEngine&) = delete;
  JobEngine& operator=(const JobEngine&) = delete;

  Registry& registry() { return registry_; }
  const Registry& registry() const { return registry_; }

  // The registry's key of `game_path` (JobWords::key).
  std::string key_of(std::string_view game_path) const {
    return words_.key ? words_.key(game_path) : std::string(game_path);
  }

  // Refuses when a job of the installation already runs (`refuse`); then
  // stamps the record's start time and id and registers it first in the
  // installation's list, the check made again in that lock hold for starts
  // that race. A refused start takes no job number.
  std::expected<Entry, Error> start(std::string_view game_path, Job record, const Refuse& refuse) {
    const std::string key = key_of(game_path);
    if (auto current = registry_.entries(key)) {
      if (auto refusal = refuse(*current)) return std::unexpected(std::move(*refusal));
    }
    auto started = words_.clock();
    if (!started) return std::unexpected(std::move(started.error()));
    const std::uint64_t number = words_.number ? words_.number() : counter_.fetch_add(1);
    record.jobId = make_job_id(words_.kind, *started, number);
    record.startedAtUnix = *started;
    auto entry = registry_.template register_job<Error>(key, std::move(record), refuse);
    if (!entry) {
      if (std::holds_alternative<Unavailable>(entry.error()))
        return std::unexpected(words_.unavailable());
      return std::unexpected(std::get<Error>(std::move(entry.error())));
    }
    return std::move(*entry);
  }

  // The running check of most engines: any running job refuses with `error`.
  static Refuse refuse_running(std::function<Error(const Job& running)> error) {
    return [error = std::move(error)](const std::vector<Entry>& list) -> std::optional<Error> {
      for (const auto& e : list)
        if (e.record.state == JobState::running) return error(e.record);
      return std::nullopt;
    };
  }

  // Starts the job's worker. Answers the start's error when no thread could
  // be started; the job has then ended with it.
  static std::expected<void, Error> spawn(JobWorker<Error> worker) {
    auto end = worker.end;
    auto on_failure = [end, thrown = worker.thrown](std::string message) {
      end(thrown(std::move(message)));
    };
    auto spawned = worker.launch ? worker.launch(std::move(worker.work), std::move(on_failure))
                                 : spawn_worker(std::move(worker.work), std::move(on_failure));
    if (spawned) return {};
    // Without a worker the record would refuse every later start for ever.
    end(worker.unstarted(spawned.error()));
    return std::unexpected(worker.unstarted(spawned.error()));
  }

  // The page's copies of the installation's jobs; none while the registry is
  // unavailable.
  std::vector<Page> list(std::string_view game_path) const {
    const std::string key = key_of(game_path);
    auto entries =
        words_.order == ListOrder::by_start ? registry_.listing(key) : registry_.entries(key);
    std::vector<Page> out;
    if (!entries) return out;
    out.reserve(entries->size());
    for (const auto& e : *entries) out.push_back(words_.snapshot(e));
    return out;
  }

  // Raises the cancel flag of a running job (and applies `also` to its record
  // in the same hold); a finished one is answered as it is.
  std::expected<Page, Error> cancel(std::string_view job_id,
                                    const std::function<void(Job&)>& also = {}) {
    auto found = registry_.cancel(job_id, also);
    if (!found) return std::unexpected(words_.unavailable());
    if (!*found) return std::unexpected(words_.missing(job_id));
    return words_.snapshot(**found);
  }

  Page snapshot(const Entry& e) const { return words_.snapshot(e); }

  // Tests only: forget every job.
  void clear_for_tests() { registry_.clear_for_tests(); }

 private:
  Words words_;
  std::atomic<std::uint64_t> counter_{1};
  Registry registry_;
};

}  // namespace ondri::jobs
