// One running instance per user: the first launch holds a lock file and
// listens on a Unix socket beside it; a later launch finds the lock taken,
// hands its command line over the socket and ends.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ondri::framework {

struct Handover {
  std::vector<std::string> args;  // program path first
  std::string cwd;
};

class SingleInstance {
 public:
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // nullptr (with no error) when another instance runs and took `handover`.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> acquire(
      const std::filesystem::path& runtime_dir, const Handover& handover);

  // Starts accepting hand-overs; `on_handover` runs on the listening thread.
  // Peers of another user are refused.
  void serve(std::function<void(Handover)> on_handover);
  // Stops listening and gives up the lock (before a restart execs the program).
  void release();

 private:
  SingleInstance() = default;
  void loop();

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::function<void(Handover)> on_handover_;
  std::thread thread_;
};

}  // namespace ondri::framework
