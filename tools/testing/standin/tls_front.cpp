/*
 * Accepts TLS connections on a loopback port and relays each, decrypted, to a plain TCP server on
 * the same host. One thread accepts and each connection gets its own thread, which pumps bytes
 * both ways through two bounded buffers. On the way in, each request head that is recognised gets
 * an id in an extra header, and its original lines are kept under that id; with the id, other
 * threads can fetch those lines or cut the connection. The maps of heads and drop flags and the
 * list of threads are shared under one mutex.
 */
#include "standin/tls_front.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace ondri::testing {
namespace {

constexpr std::size_t kMaxPending = 1 << 20;
// Longest wait in poll(), and so roughly how late a thread notices a stop or a drop while its
// connection is idle.
constexpr int kPollMs = 50;

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void set_nodelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, which a plain char may hold;
           // hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Finds request heads in the client's byte stream and tags them.
class HeadTagger {
 public:
  using Store = std::function<std::uint64_t(HeaderLines)>;
  explicit HeadTagger(Store store) : store_(std::move(store)) {}

  // Whether the server behind still waits for bytes of the current request
  // (a head begun, a body not all sent, or a chunked body, whose end is not
  // tracked).
  bool awaiting_request_bytes() const { return passthrough_ || body_left_ > 0 || !head_.empty(); }

  // Appends to `out` what may go to the server, in any split of the input. Body bytes pass
  // straight through, counted down by `body_left_`; head bytes are held back until the blank line
  // arrives, so no part of an unfinished head is sent. The loop then goes on with what followed
  // the head, so one call can cover several requests.
  void feed(std::string_view data, std::string& out) {
    while (!data.empty()) {
      if (passthrough_) {
        out.append(data);
        return;
      }
      if (body_left_ > 0) {
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), body_left_));
        out.append(data.substr(0, take));
        body_left_ -= take;
        data.remove_prefix(take);
        continue;
      }
      head_.append(data);
      data = {};
      const auto end = head_.find("\r\n\r\n");
      if (end == std::string::npos) {
        // With no end of head in more than 64 KiB, the bytes go on untagged, and so does
        // everything later on this connection.
        if (head_.size() > 65536) {
          out.append(head_);
          head_.clear();
          passthrough_ = true;
        }
        return;
      }
      // `data` will view this string, so it is a member that outlives the loop turn. The next turn
      // copies the view into `head_` before `leftover_` is assigned again.
      leftover_ = head_.substr(end + 4);
      // Keeps the line break of the last header, so every line in the block ends in one. For "GET
      // / HTTP/1.1\r\nHost: x\r\n\r\n", `end` is 23 and the block is 25 bytes; `tag` then finds
      // one line of 23 - 14 - 2 = 7 bytes, "Host: x".
      const std::string block = head_.substr(0, end + 2);
      head_.clear();
      tag(block, out);
      data = leftover_;
    }
  }

 private:
  // The head goes on with one change besides the tag: "Connection: close",
  // so the server behind ends the connection once it has answered (see
  // `awaiting_request_bytes`).
  void tag(const std::string& block, std::string& out) {
    HeaderLines lines;
    std::uint64_t length = 0;
    bool chunked = false;
    std::size_t at = block.find("\r\n");  // after the request line
    out.append(block, 0, at + 2);
    while (at != std::string::npos && at + 2 < block.size()) {
      const auto next = block.find("\r\n", at + 2);
      std::string_view line(block.data() + at + 2, next - at - 2);
      at = next;
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) {
        out.append(line).append("\r\n");
        continue;
      }
      std::string name(line.substr(0, colon));
      std::string value = trim(line.substr(colon + 1));
      // The client's own Connection line is left out here because another is written below; it is
      // still recorded in `lines`.
      if (!iequal(name, "connection")) out.append(line).append("\r\n");
      if (iequal(name, "content-length")) length = std::strtoull(value.c_str(), nullptr, 10);
      if (iequal(name, "transfer-encoding")) chunked = true;
      lines.emplace_back(std::move(name), std::move(value));
    }
    // The head is stored before the tagged request can leave, so the id is already known when the
    // server sees it.
    const std::uint64_t id = store_(std::move(lines));
    out.append("Connection: close\r\nX-Standin-Head: " + std::to_string(id) + "\r\n\r\n");
    // `feed` tests `passthrough_` first, so for a chunked request a Content-Length has no effect.
    if (chunked) passthrough_ = true;
    body_left_ = length;
  }

  Store store_;
  std::string head_;
  std::string leftover_;
  std::uint64_t body_left_ = 0;
  bool passthrough_ = false;
};

}  // namespace

// With `tight_buffers`, the path from client to server holds little (64 KiB here plus small socket
// buffers), so a server that stops reading soon makes the client's writes stall.
TlsFront::TlsFront(const TestCertificates& certs, int backend_port, bool tight_buffers)
    : backend_port_(backend_port), max_pending_up_(tight_buffers ? 64 * 1024 : kMaxPending) {
  // OpenSSL writes with write(2): a client gone away must not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate(ctx_, certs.server_cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx_, certs.server_key.get()) != 1)
    throw std::runtime_error("stand-in: TLS setup failed");
  // `down` may grow and move between a write that would block and its retry; without the
  // moving-buffer mode OpenSSL rejects the new address.
  SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (tight_buffers) {
    int small = 32 * 1024;  // inherited by accepted sockets; set before listen()
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0)
    throw std::runtime_error("stand-in: cannot listen");
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // A connection can vanish between poll() and accept4(); on a blocking listener the thread would
  // then hang and `stop` could not join it.
  set_nonblocking(listener_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The threads use `listener_` and `ctx_`, so they must have ended before either is released.
TlsFront::~TlsFront() {
  stop();
  if (listener_ >= 0) ::close(listener_);
  SSL_CTX_free(ctx_);
}

// The acceptor is joined first, so no connection is added after the swap. The joins run without
// the mutex because `serve` locks it on its way out. A second call finds nothing left to join.
void TlsFront::stop() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
}

// Only sets the flag; the connection's own thread sees it and closes the sockets. An id that is
// unknown, or whose connection has ended, is ignored.
void TlsFront::drop_connection_of(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (auto it = drops_.find(id); it != drops_.end()) it->second->store(true);
}

// Hands a head out once: a second call for the same id returns no lines. The drop flag stays, so
// the connection can still be cut by that id.
HeaderLines TlsFront::take_head(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = heads_.find(id);
  if (it == heads_.end()) return {};
  HeaderLines out = std::move(it->second);
  heads_.erase(it);
  return out;
}

void TlsFront::accept_loop() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] { serve(client); });
  }
}

void TlsFront::serve(int client) {
  set_nonblocking(client);
  set_nodelay(client);
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, client);
  int backend = -1;
  auto finish = [&] {
    // SSL_set_fd leaves the descriptor to the caller, so SSL_free does not close it.
    SSL_free(ssl);  // no close_notify: the client sees the connection break
    ::close(client);
    if (backend >= 0) ::close(backend);
  };
  for (;;) {
    if (stopping_) return finish();
    const int r = SSL_accept(ssl);
    if (r == 1) break;
    const int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return finish();
    pollfd p{client, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    ::poll(&p, 1, kPollMs);
  }

  // The connection behind opens with the first bytes of a request: the
  // server behind closes a new connection without a word when no request
  // comes within its keep-alive time (5 s), and a client may well wait that
  // long after the handshake.
  auto open_backend = [&]() -> bool {
    backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (backend < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(backend_port_));
    if (max_pending_up_ < kMaxPending) {
      int small = 32 * 1024;
      setsockopt(backend, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    // Connects while the socket is still blocking, so the result is known at once. On failure
    // `finish` closes the descriptor.
    if (::connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    set_nonblocking(backend);
    set_nodelay(backend);
    return true;
  };

  // One flag for the whole connection, shared by each id it hands out: dropping any of its
  // requests ends them all.
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::uint64_t> my_heads;
  HeadTagger tagger([&](HeaderLines lines) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_head_++;
    heads_.emplace(id, std::move(lines));
    drops_.emplace(id, dropped);
    my_heads.push_back(id);
    return id;
  });
  std::string up, down;
  // Offsets mark how much of each buffer has been sent, which spares moving the rest after a
  // partial write; both restart at zero once a buffer is drained.
  std::size_t down_off = 0, up_off = 0;
  bool client_eof = false, backend_eof = false, backend_write_closed = false;
  std::vector<char> buf(64 * 1024);
  while (!stopping_ && !dropped->load()) {
    bool moved = false;
    // A full buffer stops the reading, so the pressure reaches the client through TCP. The limit
    // is soft, as the last read may overshoot it.
    if (!client_eof && up.size() - up_off < max_pending_up_) {
      for (;;) {
        const int n = SSL_read(ssl, buf.data(), static_cast<int>(buf.size()));
        if (n > 0) {
          tagger.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)), up);
          moved = true;
          if (up.size() - up_off >= max_pending_up_) break;
          continue;
        }
        const int e = SSL_get_error(ssl, n);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) client_eof = true;
        break;
      }
    }
    if (backend < 0 && up_off < up.size() && !open_backend()) break;
    while (up_off < up.size()) {
      const ssize_t n = ::send(backend, up.data() + up_off, up.size() - up_off, MSG_NOSIGNAL);
      if (n > 0) {
        up_off += static_cast<std::size_t>(n);
        moved = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      backend_eof = true;
      break;
    }
    if (up_off == up.size()) {
      up.clear();
      up_off = 0;
    }
    if (client_eof && up.empty() && backend < 0) break;  // not one request came
    // The client's end of sending is passed on only while the server behind
    // still waits for request bytes: the server treats a connection whose
    // input has ended as gone and would write no answer at all, not even
    // its head, to a client that still reads. A whole request is answered,
    // and then the connection ends from behind ("Connection: close").
    if (client_eof && up.empty() && !backend_write_closed && tagger.awaiting_request_bytes()) {
      ::shutdown(backend, SHUT_WR);
      backend_write_closed = true;
    }
    if (backend >= 0 && !backend_eof && down.size() - down_off < kMaxPending) {
      for (;;) {
        const ssize_t n = ::recv(backend, buf.data(), buf.size(), 0);
        if (n > 0) {
          down.append(buf.data(), static_cast<std::size_t>(n));
          moved = true;
          if (down.size() - down_off >= kMaxPending) break;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        backend_eof = true;
        break;
      }
    }
    // Tested again after the reads: a drop requested during this turn keeps the bytes just
    // received from the client.
    if (dropped->load()) break;
    bool client_broken = false;
    while (down_off < down.size()) {
      const int len = static_cast<int>(std::min<std::size_t>(down.size() - down_off, 64 * 1024));
      const int n = SSL_write(ssl, down.data() + down_off, len);
      if (n > 0) {
        down_off += static_cast<std::size_t>(n);
        // Counts plaintext bytes accepted by SSL_write, without TLS overhead.
        sent_to_clients_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        moved = true;
        continue;
      }
      const int e = SSL_get_error(ssl, n);
      if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) client_broken = true;
      break;
    }
    if (down_off == down.size()) {
      down.clear();
      down_off = 0;
    }
    if (client_broken || (backend_eof && down.empty()) || (client_eof && backend_eof)) break;
    // poll() sees only the socket; bytes OpenSSL has already decrypted would not wake it.
    if (moved || SSL_pending(ssl) > 0) continue;
    pollfd fds[2];
    // Asks only for events this turn could not use up. Requesting POLLIN with a full buffer or
    // after the end of input would make poll() return at once, again and again.
    fds[0] = {
        client,
        static_cast<short>((client_eof || up.size() - up_off >= max_pending_up_ ? 0 : POLLIN) |
                           (down.empty() ? 0 : POLLOUT)),
        0};
    // Before the first request `backend` is -1, and poll() ignores negative descriptors.
    fds[1] = {backend,
              static_cast<short>((backend_eof || down.size() >= kMaxPending ? 0 : POLLIN) |
                                 (up.empty() ? 0 : POLLOUT)),
              0};
    ::poll(fds, 2, kPollMs);
  }
  {
    // Heads nobody took go away with the connection, so `take_head` has to be called while it is
    // still open.
    std::lock_guard lock(mutex_);
    for (auto id : my_heads) {
      drops_.erase(id);
      heads_.erase(id);
    }
  }
  finish();
}

}  // namespace ondri::testing
