// The head (and body) of an HTTP answer as the client reads it: any bytes a
// server sends give an answer or an error, never a crash, and a declared
// length or a body above the cap fails before it is held. A loopback server
// of the target's own answers every request with the input, then closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz.hpp"
#include "support/http/http.hpp"

namespace http = ondri::http;
using ondri::fuzz::require;

namespace {

constexpr std::uint64_t kMaxBody = 4096;

class AnswerServer {
 public:
  AnswerServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    require(listener_ >= 0 &&
                ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener_, 16) == 0 &&
                ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "the loopback server listens");
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  std::uint16_t port() const { return port_; }
  void answer_with(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    answer_.assign(bytes);
  }

 private:
  void serve() {
    for (;;) {
      const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      // The whole request first, so that closing never resets a connection
      // whose answer the client has not read yet.
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && wait_readable(peer)) {
        const auto n = ::read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      std::size_t sent = 0;
      while (sent < answer.size()) {
        const auto n = ::send(peer, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(peer, SHUT_WR);
      while (wait_readable(peer) && ::read(peer, buffer, sizeof buffer) > 0) {
      }
      ::close(peer);
    }
  }
  static bool wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 2000) > 0;
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::string answer_;  // guarded by mutex_
};

AnswerServer& server() {
  static auto* s = new AnswerServer();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    ::unsetenv(name);
  (void)server();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  server().answer_with(ondri::fuzz::text(data, size));
  http::Request request(http::BodyCap{kMaxBody});
  request.url = "http://127.0.0.1:" + std::to_string(server().port()) + "/feed";
  request.limits.total = std::chrono::seconds(10);
  request.limits.stall = std::chrono::seconds(5);
  auto answer = http::fetch(request);
  if (!answer) return 0;
  require(answer->body.size() <= kMaxBody, "the body stays within the cap");
  require(!answer->head.content_length || *answer->head.content_length <= kMaxBody,
          "a declared length above the cap fails");
  (void)http::status_text(answer->head.status);
  (void)http::body_text(answer->body, answer->head.header("content-type"));
  for (const auto& header : answer->head.headers)
    require(!header.name.empty(), "every header has a name");
  return 0;
}
