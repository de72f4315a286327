// The TLS side of a loopback stand-in: accepts TLS connections on
// 127.0.0.1, and pipes each one's plain bytes to a plain HTTP server on
// another loopback port. Passing through, every request head gets a header
// "X-Standin-Head: <n>", and its header lines are kept, in the order the
// client sent them, under n (the HTTP server behind sees them sorted), and
// "Connection: close" replaces the client's own: the server behind answers
// one request per connection. The connection behind opens with the first
// request bytes, and a client's end of sending is passed on only while the
// request is still incomplete, so an answer always reaches a client that
// reads. When the server behind closes a connection, the client's
// connection is dropped without a TLS close, as a broken network would.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standin/test_ca.hpp"

typedef struct ssl_ctx_st SSL_CTX;

namespace ondri::testing {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

class TlsFront {
 public:
  // `tight_buffers`: small receive buffers towards the client, so that what
  // the client sees acknowledged follows what the server behind has read (a
  // slow peer on a real line rather than megabytes of loopback buffering).
  TlsFront(const TestCertificates& certs, int backend_port, bool tight_buffers = false);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  int port() const { return port_; }
  // Closes every connection and stops accepting; the heads stay readable.
  void stop();
  // The header lines of head `id`, once; empty when unknown.
  HeaderLines take_head(std::uint64_t id);
  // Drops the connection that carried head `id` at once, without passing on
  // anything the server behind writes from now on.
  void drop_connection_of(std::uint64_t id);
  // Bytes handed to clients so far, every connection's (before TLS).
  std::uint64_t sent_to_clients() const { return sent_to_clients_.load(); }

 private:
  void accept_loop();
  void serve(int client);

  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  int backend_port_ = 0;
  std::size_t max_pending_up_ = 1 << 20;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> sent_to_clients_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;                               // guarded by mutex_
  std::map<std::uint64_t, HeaderLines> heads_;                         // guarded by mutex_
  std::map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> drops_;  // guarded by mutex_
  std::uint64_t next_head_ = 1;                                        // guarded by mutex_
};

}  // namespace ondri::testing
