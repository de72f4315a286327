/*
 * Plays a scripted HTTP server on a loopback port, with a TLS front before it whose port
 * base_url() gives to clients. Each accepted connection gets a thread that reads one request,
 * picks the answer set for its path or the general one, and sends it piece by piece. One mutex
 * guards answers, counters and the stopping flag; the condition variable wakes waiting tests and
 * pausing connections. Socket waits are cut into short polls so that the destructor can end them.
 */
#include "standin/hostile_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace ondri::testing {
namespace {

// Bounds how long a thread waiting on a socket takes to notice stopping_.
constexpr int kHostilePollMs = 50;

// Skips the request line and compares names without regard to case, so "Content-Length: 12" gives
// 12. Without such a header the result is 0, and no body is waited for.
std::uint64_t content_length_of(std::string_view head) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string_view::npos) {
    at += 2;
    std::string_view line = head.substr(at, head.find("\r\n", at) - at);
    constexpr std::string_view kName = "content-length:";
    if (line.size() > kName.size() &&
        std::equal(kName.begin(), kName.end(), line.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return std::strtoull(std::string(line.substr(kName.size())).c_str(), nullptr, 10);
  }
  return 0;
}

}  // namespace

HostileServer::HostileServer(const std::filesystem::path& folder)
    : certs_(make_test_certificates(folder)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0)
    throw std::runtime_error("hostile server: cannot listen");
  // The bind asked for port 0, which lets the system choose a free one; it has to be read back
  // before the front can be given it.
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  front_ = std::make_unique<TlsFront>(certs_, port_);
  // Started last, so that an exception from the front leaves no running thread behind. Earlier
  // connections wait in the listen queue.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters: the flag and the wake-up end polls and pauses, and joining the acceptor
// ensures that no thread is added after the swap. The connection threads are joined without the
// mutex, because they need it to finish.
HostileServer::~HostileServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  front_->stop();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  ::close(listener_);
}

std::string HostileServer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(front_->port());
}

void HostileServer::answer(HostileAnswer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

// The path is matched without its query. A connection that has already picked its answer keeps its
// own copy.
void HostileServer::answer(const std::string& path, HostileAnswer answer) {
  std::lock_guard lock(mutex_);
  by_path_[path] = std::move(answer);
}

// Counts requests once their head has arrived, so it can run ahead of the count
// wait_for_requests() uses.
std::size_t HostileServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::uint64_t HostileServer::body_bytes() const {
  std::lock_guard lock(mutex_);
  return body_bytes_;
}

std::size_t HostileServer::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_;
}

// Waits for requests that are read as far as their answer wants, body included if read_body is
// set. Shutdown also ends the wait, hence the second test of the count.
bool HostileServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return read_requests_ >= n || stopping_; }) &&
         read_requests_ >= n;
}

// A sleep that the destructor can cut short; false means the server is stopping.
bool HostileServer::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, d, [&] { return stopping_; });
  return !stopping_;
}

void HostileServer::accept_loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, kHostilePollMs) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Raised before the thread exists, so that finish() cannot lower it first.
    ++open_;
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

// Handles one request per connection. Every way out goes through finish(), which closes the socket
// and lowers open_ exactly once.
void HostileServer::serve(int fd) {
  auto stopping = [&] {
    std::lock_guard lock(mutex_);
    return stopping_;
  };
  // Waits for the socket to become ready for `events`; false when the server
  // ends or the client has gone.
  auto ready = [&](short events) {
    for (;;) {
      if (stopping()) return false;
      pollfd p{fd, events, 0};
      const int r = ::poll(&p, 1, kHostilePollMs);
      if (r < 0 && errno != EINTR) return false;
      // A hang-up alone still counts as ready, since unread bytes may remain; recv then reports
      // the end as 0.
      if (r > 0) return (p.revents & (POLLERR | POLLNVAL)) == 0;
    }
  };
  auto write_all = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      if (!ready(POLLOUT)) return false;
      // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would end the
      // test process. MSG_DONTWAIT sends a full buffer back to ready(), where stopping is checked.
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  auto finish = [&] {
    ::close(fd);
    {
      std::lock_guard lock(mutex_);
      --open_;
    }
    changed_.notify_all();
  };

  std::string head;
  char buf[64 * 1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!ready(POLLIN)) return finish();
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return finish();
    head.append(buf, static_cast<std::size_t>(n));
  }
  // One read may bring the start of the body along with the head, so bytes after this position are
  // body.
  const std::size_t head_end = head.find("\r\n\r\n") + 4;
  HostileAnswer answer;
  {
    // "GET /path?query HTTP/1.1"
    const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
    // For "GET /a?x=1 HTTP/1.1", from is 4 and the target is cut down to "/a".
    const auto from = line.find(' ') + 1;
    std::string_view target = line.substr(from, line.find(' ', from) - from);
    target = target.substr(0, target.find('?'));
    std::lock_guard lock(mutex_);
    ++requests_;
    const auto it = by_path_.find(std::string(target));
    answer = it != by_path_.end() ? it->second : answer_;
  }
  if (answer.read_body) {
    std::uint64_t left = content_length_of(std::string_view(head).substr(0, head_end));
    // With a declared length of 10 and 4 bytes already read, got is 4 and 6 are left. Bytes beyond
    // the declared length are not counted.
    std::uint64_t got = std::min<std::uint64_t>(left, head.size() - head_end);
    left -= got;
    while (left > 0) {
      if (!ready(POLLIN)) return finish();
      const ssize_t n = ::recv(fd, buf, std::min<std::uint64_t>(sizeof buf, left), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return finish();
      left -= static_cast<std::uint64_t>(n);
      got += static_cast<std::uint64_t>(n);
    }
    // Added only when the body is complete; an upload broken off midway adds nothing.
    std::lock_guard lock(mutex_);
    body_bytes_ += got;
  }
  {
    std::lock_guard lock(mutex_);
    ++read_requests_;
  }
  changed_.notify_all();

  if (!write_all(answer.head)) return finish();
  // A repeat of 0 sends until the client goes or the server stops. An empty piece ends the loop at
  // once, as it would otherwise spin without touching the socket.
  for (std::uint64_t i = 0; answer.repeat == 0 || i < answer.repeat; ++i) {
    if (answer.piece.empty()) break;
    // The pause comes before the first piece too, so the head goes out alone.
    if (answer.pause.count() > 0 && !pause(answer.pause)) return finish();
    if (!write_all(answer.piece)) return finish();
  }
  if (!answer.close) {
    // Silent until the client goes (its end of the connection reads as 0).
    for (;;) {
      if (!ready(POLLIN)) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
    }
  }
  finish();
}

}  // namespace ondri::testing
