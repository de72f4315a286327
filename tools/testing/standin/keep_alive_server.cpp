/*
 * Runs a small HTTPS server on the loopback interface: an accepting thread gives each connection a
 * thread of its own, which performs the TLS handshake and then answers requests one after another
 * out of a single input buffer. Waits on sockets are short polls, so that waiting threads soon
 * notice the shared stop flag. The destructor builds on this: it ends the acceptor, joins the
 * connection threads, and frees the TLS context they share last. The answer callback runs on the
 * connection threads, so calls to it may overlap.
 */
#include "standin/keep_alive_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>
#include <string_view>

namespace ondri::testing {
namespace {

// Bounds how long a waiting thread goes without looking at stopping_.
constexpr int kKeepAlivePollMs = 50;

// Skips the request line by starting after the first line end. Only the head's letters are
// lowered, so kName has to stay lower case. "Content-Length: 12" gives 12, as strtoull passes over
// the space; a head without the field gives 0.
std::uint64_t request_body_length(std::string_view head) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string_view::npos) {
    at += 2;
    const std::string_view line = head.substr(at, head.find("\r\n", at) - at);
    constexpr std::string_view kName = "content-length:";
    if (line.size() > kName.size() &&
        std::equal(kName.begin(), kName.end(), line.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return std::strtoull(std::string(line.substr(kName.size())).c_str(), nullptr, 10);
  }
  return 0;
}

}  // namespace

KeepAliveServer::KeepAliveServer(const std::filesystem::path& folder, Answerer answer,
                                 std::chrono::milliseconds handshake_cost)
    : certs_(make_test_certificates(folder)),
      answer_(std::move(answer)),
      handshake_cost_(handshake_cost) {
  ::signal(SIGPIPE, SIG_IGN);
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate(ctx_, certs_.server_cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx_, certs_.server_key.get()) != 1)
    throw std::runtime_error("keep-alive server: TLS setup failed");
  // Every connection pays for its own handshake, as a first visit does.
  SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);
  // Tickets let a client resume without the server's cache, so they are turned off as well.
  SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0)
    throw std::runtime_error("keep-alive server: cannot listen");
  // The address was bound with port 0, which makes the kernel choose a free port; it is read back
  // here.
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, since the thread uses the listener and the context, and a throw after this point
  // would destroy a running thread.
  acceptor_ = std::thread([this] { accept_loop(); });
}

KeepAliveServer::~KeepAliveServer() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    // With the acceptor joined, no thread can be added after this swap.
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  ::close(listener_);
  SSL_CTX_free(ctx_);
}

void KeepAliveServer::accept_loop() {
  while (!stopping_) {
    // The listener blocks, so accept is called only once poll reports a connection; otherwise the
    // loop could not see stopping_.
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, kKeepAlivePollMs) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void KeepAliveServer::serve(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Non-blocking, so that SSL calls return to wait() instead of sleeping past a stop.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  auto finish = [&] {
    SSL_free(ssl);
    ::close(fd);
  };
  // Waits for the socket after an SSL call that wants more; false on failure
  // or when the server ends.
  auto wait = [&](int r) {
    // The direction comes from the error and not from the call made, because TLS may need to read
    // during a write and the reverse.
    const int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
    pollfd p{fd, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    ::poll(&p, 1, kKeepAlivePollMs);
    return !stopping_;
  };
  for (auto left = handshake_cost_; left.count() > 0 && !stopping_;) {
    const auto step = std::min(left, std::chrono::milliseconds(kKeepAlivePollMs));
    std::this_thread::sleep_for(step);
    left -= step;
  }
  for (int r; (r = SSL_accept(ssl)) != 1;)
    if (!wait(r)) return finish();

  std::string in;
  char buf[16 * 1024];
  for (;;) {
    std::size_t head_end;
    // The buffer is searched before anything is read: it may already hold the next request, sent
    // along with the last one.
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      const int r = SSL_read(ssl, buf, sizeof buf);
      if (r > 0)
        in.append(buf, static_cast<std::size_t>(r));
      else if (!wait(r))
        return finish();
    }
    head_end += 4;
    const std::uint64_t length = request_body_length(std::string_view(in).substr(0, head_end));
    while (in.size() < head_end + length) {
      const int r = SSL_read(ssl, buf, sizeof buf);
      if (r > 0)
        in.append(buf, static_cast<std::size_t>(r));
      else if (!wait(r))
        return finish();
    }
    // "GET /a?b=1 HTTP/1.1" gives "GET" and "/a?b=1", the text between the first and the last
    // space. Both are copied, as the view dies with the erase below.
    const std::string_view line = std::string_view(in).substr(0, in.find("\r\n"));
    const auto space = line.find(' ');
    const std::string method(line.substr(0, space));
    const std::string target(line.substr(space + 1, line.rfind(' ') - space - 1));
    in.erase(0, head_end + length);
    ++requests_;
    const std::string body = answer_(method, target);
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::string_view rest = out; !rest.empty();) {
      // OpenSSL wants a retried write to pass the same data again; it does, because rest moves on
      // only after a success.
      const int r = SSL_write(ssl, rest.data(), static_cast<int>(rest.size()));
      if (r > 0)
        rest.remove_prefix(static_cast<std::size_t>(r));
      else if (!wait(r))
        return finish();
    }
  }
}

}  // namespace ondri::testing
