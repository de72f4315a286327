// An https peer on 127.0.0.1 that keeps its connections open between
// requests, as real API servers do: every request on a connection is
// answered in turn (200, the body `answer` gives for its method and path,
// with its length), until the client closes it. A new connection can be
// made to cost what a handshake costs on a real line (its round trips):
// the server waits `handshake_cost` before it takes part in the TLS
// handshake. For tests and benchmarks of connection reuse.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin/test_ca.hpp"

typedef struct ssl_ctx_st SSL_CTX;

namespace ondri::testing {

class KeepAliveServer {
 public:
  using Answerer = std::function<std::string(const std::string& method, const std::string& target)>;
  KeepAliveServer(const std::filesystem::path& folder, Answerer answer,
                  std::chrono::milliseconds handshake_cost = std::chrono::milliseconds(0));
  ~KeepAliveServer();
  KeepAliveServer(const KeepAliveServer&) = delete;
  KeepAliveServer& operator=(const KeepAliveServer&) = delete;

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& ca_file() const { return certs_.ca_file; }
  std::uint64_t connections() const { return connections_.load(); }
  std::uint64_t requests() const { return requests_.load(); }

 private:
  void accept_loop();
  void serve(int fd);

  TestCertificates certs_;
  Answerer answer_;
  std::chrono::milliseconds handshake_cost_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> connections_{0};
  std::atomic<std::uint64_t> requests_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;  // guarded by mutex_
};

}  // namespace ondri::testing
