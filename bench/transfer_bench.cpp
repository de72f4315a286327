// Uploads and downloads a 200 MiB package through the loopback https
// stand-in of the storage service, and compares each in the same run with
// `curl` moving the same bytes to the same stand-in. Our transfers run as the
// real jobs (hash, streamed POST, checks; streamed GET into a partial file
// with its checksum) in child processes, so their peak memory is their own.
// Fails (exit 1) unless each is within 1.2 times curl's time and stays under
// 64 MiB of memory, whatever the file's size.
//
//   transfer_bench [--mb N] [--runs N]
//   transfer_bench --upload GAME FILE BASE_URL     one upload job
//   transfer_bench --download GAME URL             one download job
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "export_engine/package.hpp"
#include "package_download/package_download.hpp"
#include "package_upload/package_upload.hpp"

using namespace bench;

namespace {

// Polls list() every 5 ms until the job with this id has left the running state, then copies it to
// *out, so the caller can read its result or error. Returns 0 for a completed job and 2 for any
// other end, which the child modes pass on as their exit code. The id must belong to a job that
// was started: one absent from the list is waited for just like a running one.
template <typename List, typename Job>
int wait_job(List&& list, const std::string& id, Job* out) {
  for (;;) {
    auto jobs = list();
    for (const auto& j : jobs) {
      if (j.jobId != id || j.state == ondri::JobState::running) continue;
      *out = j;
      return j.state == ondri::JobState::completed ? 0 : 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Body of the --upload child: checks the start, starts the job, then waits for it, since the job
// runs on after start_package_upload() returns. Size and SHA-256 go to stdout, errors to stderr. A
// refused check, a refused start and a failed job all return 2, which compare() sees as a nonzero
// status.
int run_upload(const std::string& game, const std::string& file, const std::string& base) {
  namespace up = ondri::package_upload;
  up::PackageUploadRequest r{ondri::PackageTarget::package, base, "bench-anon-key", "bench-token",
                             "bench-user/bench.ondri"};
  auto at = up::check_upload_start(game, r);
  if (!at) {
    fmt::print(stderr, "{}\n", at.error().message);
    return 2;
  }
  auto started = up::start_package_upload(*at, file, r);
  if (!started) {
    fmt::print(stderr, "{}\n", started.error().message);
    return 2;
  }
  up::PackageUploadJob done;
  const int rc =
      wait_job([&] { return *up::list_package_upload_jobs(*at); }, started->jobId, &done);
  // The result is read only on completion; any other end has at most an error message.
  if (rc != 0)
    fmt::print(stderr, "{}\n", done.errorMessage.value_or(""));
  else
    fmt::print("{} {}\n", done.result->sizeBytes, done.result->sha256);
  return rc;
}

int run_download(const std::string& game, const std::string& url) {
  namespace dl = ondri::package_download;
  // "Bench" and "1" go with the Bench-1.ondri that compare() deletes from the exports folder
  // before each transfer; change them together, or a download would find the previous one's file
  // in place.
  dl::PackageDownloadRequest r{ondri::PackageTarget::package, url, "Bench", "1", {}, {}};
  auto at = dl::check_download_start(game, r);
  if (!at) {
    fmt::print(stderr, "{}\n", at.error().message);
    return 2;
  }
  auto started = dl::start_package_download(*at, r);
  if (!started) {
    fmt::print(stderr, "{}\n", started.error().message);
    return 2;
  }
  dl::PackageDownloadJob done;
  const int rc =
      wait_job([&] { return *dl::list_package_download_jobs(*at); }, started->jobId, &done);
  if (rc != 0)
    fmt::print(stderr, "{}\n", done.errorMessage.value_or(""));
  else
    fmt::print("{} {}\n", done.result->sizeBytes, done.result->sha256);
  return rc;
}

// Needs at least one value, as the smallest element of an empty vector cannot be dereferenced.
double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

struct Standin {
  pid_t pid = -1;
  FILE* in = nullptr;
  std::string base_url;
  std::string ca_file;
};

Standin start_standin(const stdfs::path& program, const stdfs::path& folder) {
  int to_child[2], from_child[2];
  Standin s;
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return s;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    // Were the child to keep this write end of its own stdin, closing `in` in the parent would
    // never reach it as end of file.
    close(to_child[1]);
    close(from_child[0]);
    execl(program.c_str(), program.c_str(), folder.c_str(), "--no-hash", nullptr);
    // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent; the parent then reads end of file and returns with base_url empty.
    _exit(127);
  }
  // The parent drops the child's ends. With from_child[1] still open here, the fgets below would
  // hang if the child died without a word.
  close(to_child[0]);
  close(from_child[1]);
  s.in = fdopen(to_child[1], "w");
  FILE* out = fdopen(from_child[0], "r");
  char line[4096];
  if (!fgets(line, sizeof line, out)) return s;
  const std::string first(line);
  // Takes a string value out of the line by plain search: no space round the colon, no unescaping,
  // empty if the key is absent. For baseUrl the value starts 7 + 4 = 11 characters after the
  // match, past the two quotes of the key, the colon and the opening quote.
  auto field = [&](const std::string& key) {
    const auto at = first.find("\"" + key + "\":\"");
    if (at == std::string::npos) return std::string();
    const auto from = at + key.size() + 4;
    return first.substr(from, first.find('"', from) - from);
  };
  s.base_url = field("baseUrl");
  s.ca_file = field("caFile");
  // The request lines that follow are not needed; let them drain.
  std::thread([out] {
    char l[65536];
    while (fgets(l, sizeof l, out)) {
    }
  }).detach();
  return s;
}

int compare(int argc, char** argv) {
  std::uint64_t mb = 200;
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--mb")
      mb = std::stoull(argv[++i]);
    else if (std::string(argv[i]) == "--runs")
      runs = std::stoi(argv[++i]);
  }
  const stdfs::path self = stdfs::canonical("/proc/self/exe");
  const stdfs::path standin_exe = self.parent_path() / "ondri-standin";
  const stdfs::path work =
      stdfs::temp_directory_path() / fmt::format("ondri-transfer-bench-{}", getpid());
  stdfs::create_directories(work / "game");
  const stdfs::path program_dir = work / "program";
  // Set before the exports folder is looked up, so that this process and the children, which get
  // the same program_dir, agree on where it is.
  setenv("ONDRI_PROGRAM_DIR", program_dir.c_str(), 1);
  const std::string game = (work / "game").string();
  const stdfs::path exports = *ondri::export_engine::installation_exports_dir(
      ondri::path_rules::InstallationPath::check(game).value());
  stdfs::create_directories(exports);
  const stdfs::path package = exports / "bench.ondri";
  {
    // Incompressible bytes, as a real package's deflated entries are.
    std::ofstream f(package, std::ios::binary);
    std::mt19937_64 rng(42);
    // 2^17 words of 8 bytes make a block of 1 MiB, so --mb 200 writes exactly 200 blocks. The
    // fixed seed gives the same bytes in every run.
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t done = 0; done < (mb << 20); done += block.size() * 8) {
      for (auto& w : block) w = rng();
      f.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size() * 8));
    }
  }
  Standin standin = start_standin(standin_exe, work / "ca");
  if (standin.base_url.empty()) {
    fmt::print(stderr, "the stand-in did not start ({})\n", standin_exe.string());
    return 2;
  }
  fmt::print(standin.in, "serve /files/bench.ondri {}\n", package.string());
  fflush(standin.in);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const SpawnOptions ours{.program_dir = program_dir,
                          .env = {"ONDRI_TEST_CA_FILE=" + standin.ca_file},
                          .capture_stdout = true};
  const SpawnOptions theirs{.capture_stdout = true};
  const std::string object_url =
      standin.base_url + "/storage/v1/object/ondri-profile-packages/bench-user/curl.ondri";
  const std::string file_url = standin.base_url + "/files/bench.ondri";
  const stdfs::path curl_out = work / "curl-download.ondri";

  std::vector<double> ours_up, curl_up, ours_down, curl_down;
  long ours_up_rss = 0, ours_down_rss = 0, curl_up_rss = 0, curl_down_rss = 0;
  bool ok = true;
  auto curl_upload = [&] {
    // -T streams the file from disk, where --data-binary would load it into memory first. The
    // empty Expect header stops curl from waiting for a 100 Continue, which would count against
    // its time. --fail turns an HTTP error into a nonzero exit, so that the status check below
    // notices it.
    return spawn({"curl",
                  "-sS",
                  "--fail",
                  "--cacert",
                  standin.ca_file,
                  "-X",
                  "POST",
                  "-H",
                  "apikey: bench-anon-key",
                  "-H",
                  "Authorization: Bearer bench-token",
                  "-H",
                  "x-upsert: true",
                  "-H",
                  "Content-Type: application/zip",
                  "-H",
                  "Expect:",
                  "-T",
                  package.string(),
                  "-o",
                  "/dev/null",
                  object_url},
                 theirs);
  };
  auto our_upload = [&] {
    return spawn_self({"--upload", game, package.string(), standin.base_url}, ours);
  };
  auto our_download = [&] { return spawn_self({"--download", game, file_url}, ours); };
  auto curl_download = [&] {
    return spawn(
        {"curl", "-sS", "--fail", "--cacert", standin.ca_file, "-o", curl_out.string(), file_url},
        theirs);
  };
  // Each transfer starts with the disk's earlier writes done and the other's file gone, and the
  // order alternates between runs, so neither side inherits the other's write-back.
  auto settled = [&](auto&& transfer) {
    // Removing a file that does not exist is no error, so this also serves the first run and the
    // uploads. The sync comes last, to cover the removals too, and lies outside the time that the
    // child reports.
    stdfs::remove(exports / "Bench-1.ondri");
    stdfs::remove(curl_out);
    ::sync();
    return transfer();
  };
  for (int i = 0; i < runs; ++i) {
    // Run 0 starts with curl, run 1 with ours, and so on; with the default 5 runs curl goes first
    // three times.
    const bool ours_first = i % 2 == 1;
    ChildRun cu, ou, od, cd;
    if (ours_first) {
      ou = settled(our_upload);
      cu = settled(curl_upload);
      od = settled(our_download);
      cd = settled(curl_download);
    } else {
      cu = settled(curl_upload);
      ou = settled(our_upload);
      cd = settled(curl_download);
      od = settled(our_download);
    }
    // A failed transfer fails the whole benchmark but does not stop it: its time still enters the
    // figures below.
    for (const auto* r : {&cu, &ou, &od, &cd})
      if (r->status != 0) {
        fmt::print(stderr, "a transfer failed (status {}): {}\n", r->status, r->out);
        ok = false;
      }
    curl_up.push_back(cu.seconds);
    ours_up.push_back(ou.seconds);
    ours_down.push_back(od.seconds);
    curl_down.push_back(cd.seconds);
    // Memory is kept as the highest peak of all runs, not the median, because the limit holds for
    // each transfer.
    ours_up_rss = std::max(ours_up_rss, ou.max_rss_kib);
    ours_down_rss = std::max(ours_down_rss, od.max_rss_kib);
    curl_up_rss = std::max(curl_up_rss, cu.max_rss_kib);
    curl_down_rss = std::max(curl_down_rss, cd.max_rss_kib);
  }
  stdfs::remove(exports / "Bench-1.ondri");
  stdfs::remove(curl_out);
  fclose(standin.in);
  kill(standin.pid, SIGTERM);
  waitpid(standin.pid, nullptr, 0);
  stdfs::remove_all(work);

  // Judged on the medians, which one lucky or unlucky run on a shared machine
  // does not move; the best runs are shown beside them.
  const double up_ratio = median(ours_up) / median(curl_up);
  const double down_ratio = median(ours_down) / median(curl_down);
  fmt::print("{} MiB through the loopback https stand-in, median (best) of {} runs\n", mb, runs);
  fmt::print(
      "upload:   ours {:.3f} s ({:.3f}), {} MiB peak; curl {:.3f} s ({:.3f}), {} MiB peak: "
      "{:.2f}x\n",
      median(ours_up), best(ours_up), ours_up_rss / 1024, median(curl_up), best(curl_up),
      curl_up_rss / 1024, up_ratio);
  fmt::print(
      "download: ours {:.3f} s ({:.3f}), {} MiB peak; curl {:.3f} s ({:.3f}), {} MiB peak: "
      "{:.2f}x\n",
      median(ours_down), best(ours_down), ours_down_rss / 1024, median(curl_down), best(curl_down),
      curl_down_rss / 1024, down_ratio);
  // Compared in KiB, while the report above divides down to whole MiB: a peak of 65,537 KiB is
  // printed as 64 MiB and still fails. Only our own peaks are judged; curl's are for comparison.
  constexpr long kMaxRssKib = 64 * 1024;
  // A ratio is our median over curl's: 1.15 s against 1.00 s gives 1.15 and passes, 1.30 s fails,
  // and exactly 1.2 is still within the target.
  if (up_ratio > 1.2 || down_ratio > 1.2) {
    fmt::print("FAIL: slower than 1.2 times curl\n");
    ok = false;
  }
  if (ours_up_rss > kMaxRssKib || ours_down_rss > kMaxRssKib) {
    fmt::print("FAIL: more than 64 MiB of memory\n");
    ok = false;
  }
  return ok ? 0 : 1;
}

}  // namespace

// The child modes are recognised by their exact argument count, so the lists given to spawn_self()
// in compare() must match these; whatever else is passed runs the comparison.
int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--upload") return run_upload(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::string(argv[1]) == "--download") return run_download(argv[2], argv[3]);
  return compare(argc, argv);
}
