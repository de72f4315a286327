// A hostile https peer on 127.0.0.1, for tests of what the HTTP client and
// the transfer engines do when a server lies, drips or never stops: every
// request is answered with raw bytes exactly as scripted (a head no real
// server would send, a length that lies, a body without end), written at a
// scripted pace. TLS is the stand-in's (its throwaway CA); behind it, a plain
// socket server that knows nothing of HTTP beyond finding a request's end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin/test_ca.hpp"
#include "standin/tls_front.hpp"

namespace ondri::testing {

struct HostileAnswer {
  // Read the request's body (by its Content-Length) before answering; when
  // false, nothing of it is read and the answer starts at once.
  bool read_body = true;
  // Written first, as it is: a status line and header lines, or anything.
  std::string head;
  // Then written `repeat` times (0: for as long as the client reads and the
  // server runs), with `pause` before each.
  std::string piece;
  std::chrono::milliseconds pause{0};
  std::uint64_t repeat = 1;
  // Once everything is written, the connection is closed; when false it
  // stays open, silent, until the client goes or the server ends.
  bool close = true;
};

class HostileServer {
 public:
  explicit HostileServer(const std::filesystem::path& folder);  // folder gets ca.pem
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  std::string base_url() const;  // "https://127.0.0.1:{port}"
  std::string url(std::string_view path) const { return base_url() + std::string(path); }
  const std::filesystem::path& ca_file() const { return certs_.ca_file; }

  // How every request from now on is answered.
  void answer(HostileAnswer answer);
  // How requests for `path` (the target without its query) are answered,
  // before the answer for every other one.
  void answer(const std::string& path, HostileAnswer answer);
  // Requests whose head arrived, and body bytes read of them all.
  std::size_t requests() const;
  std::uint64_t body_bytes() const;
  // Every byte the clients were sent, heads and answers of every request.
  std::uint64_t sent_bytes() const { return front_->sent_to_clients(); }
  // Waits until `n` requests have been read whole (their body as far as read).
  bool wait_for_requests(std::size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Connections still served (a client that went away ends its own).
  std::size_t open_connections() const;

 private:
  void accept_loop();
  void serve(int fd);
  bool pause(std::chrono::milliseconds d);  // false when the server ends

  TestCertificates certs_;
  int listener_ = -1;
  int port_ = 0;
  std::unique_ptr<TlsFront> front_;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;                         // guarded by mutex_
  HostileAnswer answer_;                          // guarded by mutex_
  std::map<std::string, HostileAnswer> by_path_;  // guarded by mutex_
  std::size_t requests_ = 0;                      // guarded by mutex_
  std::size_t read_requests_ = 0;                 // guarded by mutex_
  std::uint64_t body_bytes_ = 0;                  // guarded by mutex_
  std::size_t open_ = 0;                          // guarded by mutex_
  std::vector<std::thread> threads_;              // guarded by mutex_
};

}  // namespace ondri::testing
