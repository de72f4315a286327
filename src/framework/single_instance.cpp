/*
 * Lets one launch keep running and passes a later launch's arguments to it. acquire tries a file
 * lock: the winner binds the socket and gets an object, while the loser sends its JSON through
 * hand_over and gets nullptr. serve then starts a thread whose loop takes one client at a time,
 * reads its message to the end, answers and calls the callback. release stops that thread before
 * closing what it uses, and gives up the lock last.
 */
#include "framework/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

namespace ondri::framework {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

// Reads errno, so call it before close or anything else that may overwrite the value.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool fill_address(const std::filesystem::path& p, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const auto& s = p.native();
  // The terminating zero needs room too: with Linux's 108-byte sun_path, a path of 107 bytes fits
  // and one of 108 is refused.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Reads until EOF or the deadline; false on timeout or an oversized message.
bool read_all(int fd, std::string& out, std::chrono::milliseconds budget) {
  // One deadline covers the whole message, so a peer that sends a byte now and then cannot stretch
  // the wait.
  auto deadline = std::chrono::steady_clock::now() + budget;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kMaxMessage) return false;
  }
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::expected<void, std::string> hand_over(const std::filesystem::path& socket_path,
                                           const Handover& handover) {
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return std::unexpected("socket path too long");
  nlohmann::json msg = {{"args", handover.args}, {"cwd", handover.cwd}};
  // Arguments and paths may hold bytes that are not UTF-8; they become U+FFFD here, where the
  // default handler would throw.
  const std::string text = msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The running instance may still be starting: it holds the lock before its
  // socket listens, so connecting is retried for a while.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string last = "no running instance answered";
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno_text("socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // The shutdown after this gives the server's read_all its end of stream, while the reply can
      // still come back on the same socket.
      bool sent = write_all(fd, text);
      ::shutdown(fd, SHUT_WR);
      std::string reply;
      bool got = sent && read_all(fd, reply, std::chrono::seconds(5));
      ::close(fd);
      if (got && reply.starts_with("ok")) return {};
      return std::unexpected("the running instance did not take the command line");
    }
    last = errno_text("connect");
    ::close(fd);
    ::usleep(50 * 1000);
  }
  return std::unexpected(last);
}

}  // namespace

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(
    const std::filesystem::path& runtime_dir, const Handover& handover) {
  auto lock_path = runtime_dir / "instance.lock";
  auto socket_path = runtime_dir / "instance.sock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return std::unexpected(errno_text("open instance lock"));
  // The kernel drops the lock when the process dies, so a leftover lock file blocks nobody.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(lock_fd);
    if (err != EWOULDBLOCK) {
      errno = err;
      return std::unexpected(errno_text("lock"));
    }
    if (auto sent = hand_over(socket_path, handover); !sent) return std::unexpected(sent.error());
    return std::unique_ptr<SingleInstance>();
  }

  // From here the object owns the lock, and an early return gives it up through the destructor.
  // Holding the lock is also what permits removing the old socket file below.
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->lock_fd_ = lock_fd;
  self->socket_path_ = socket_path;
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return std::unexpected("socket path too long");
  ::unlink(socket_path.c_str());  // left by an instance that did not end cleanly
  self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->listen_fd_ < 0) return std::unexpected(errno_text("socket"));
  if (::bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return std::unexpected(errno_text("bind"));
  ::chmod(socket_path.c_str(), 0600);
  // Once this succeeds clients can connect and queue, even before serve has started the thread.
  if (::listen(self->listen_fd_, 8) != 0) return std::unexpected(errno_text("listen"));
  if (::pipe2(self->wake_, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe"));
  return self;
}

void SingleInstance::serve(std::function<void(Handover)> on_handover) {
  // Set before the thread starts, since loop reads it without a lock. Call serve once: assigning
  // over a running std::thread ends the program.
  on_handover_ = std::move(on_handover);
  thread_ = std::thread([this] { loop(); });
}

void SingleInstance::loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // The wake byte is left unread in the pipe, and it goes before a waiting client.
    if (r < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    std::string text;
    if (read_all(fd, text, std::chrono::seconds(2))) {
      auto doc = nlohmann::json::parse(text, nullptr, false);
      Handover h;
      bool ok = doc.is_object() && doc.contains("args") && doc["args"].is_array();
      if (ok) {
        for (const auto& a : doc["args"])
          if (a.is_string()) h.args.push_back(a.get<std::string>());
        if (doc.contains("cwd") && doc["cwd"].is_string()) h.cwd = doc["cwd"].get<std::string>();
        // Answered before the callback runs, so the other launch need not wait for its work. A
        // malformed message gets no answer, which hand_over reports as an error.
        write_all(fd, "ok\n");
        if (on_handover_) on_handover_(std::move(h));
      }
    }
    ::close(fd);
  }
}

// Can be called again, as the destructor does, because closed descriptors are set to -1. Not from
// on_handover: that runs on the thread joined here.
void SingleInstance::release() {
  if (wake_[1] >= 0) {
    char c = 1;
    (void)!::write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(socket_path_.c_str());
  }
  for (int& fd : wake_)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  // Last, after the socket file is gone: a new instance that got the lock sooner could have its
  // fresh socket unlinked by this one.
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

SingleInstance::~SingleInstance() { release(); }

}  // namespace ondri::framework
