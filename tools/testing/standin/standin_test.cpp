// The stand-in itself: it starts and ends cleanly however short its life,
// and every scripted answer reaches the client head first, whatever the
// client does after sending its request. A raw TLS client is used so that
// nothing between the test and the stand-in retries, reuses or buffers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "standin/storage_standin.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::testing {
namespace {

using namespace std::chrono_literals;

struct Exchange {
  std::string request;
  std::chrono::milliseconds wait_before_request{0};
  // Send TLS's close_notify once the request is out, and read on (TLS 1.3
  // lets each side end its sending alone).
  bool close_sending_side = false;
};

// One connection: the handshake, the request, then everything the stand-in
// sends until it closes.
std::string exchange(const StorageStandin& standin, const Exchange& e) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(ctx, standin.ca_file().c_str(), nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string base = standin.base_url();
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1))));
  std::string got;
  SSL* ssl = nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) {
      std::this_thread::sleep_for(e.wait_before_request);
      SSL_write(ssl, e.request.data(), static_cast<int>(e.request.size()));
      if (e.close_sending_side) SSL_shutdown(ssl);
      char buf[16384];
      for (;;) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
    } else {
      got = "handshake failed";
    }
  }
  if (ssl) SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return got;
}

std::string get(std::string_view path) {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

TEST(StandinLife, EndsWhenDestroyedRightAfterItStarts) {
  TempDir dir;
  for (int i = 0; i < 100; ++i) {
    StorageStandin standin({.folder = dir.path()});
    (void)standin;
  }
}

// The head of an answer of declared length must come first whatever the
// body does after it (runs short, is never read, is empty), every time.
TEST(StandinAnswers, DeclaredLengthsAlwaysArriveHeadFirst) {
  TempDir dir;
  StorageStandin standin({.folder = dir.path()});
  struct Case {
    const char* path;
    Answer answer;
    std::string head;        // the head begins with this
    std::uint64_t declared;  // its Content-Length
    std::size_t body;        // the bytes that follow it
  };
  const Case cases[] = {
      {"/short",
       {.generated_bytes = 100'000, .declared_length = 200'000},
       "HTTP/1.1 200",
       200'000,
       100'000},
      {"/tiny-of-huge",
       {.generated_bytes = 16, .declared_length = 536'870'913},
       "HTTP/1.1 200",
       536'870'913,
       16},
      {"/empty", {.declared_length = 33'554'433}, "HTTP/1.1 200", 33'554'433, 0},
      {"/refused",
       {.status = 404, .body = "gone", .declared_length = 40'000'000},
       "HTTP/1.1 404",
       40'000'000,
       4},
  };
  for (const auto& c : cases) standin.serve(c.path, c.answer);
  for (int round = 0; round < 50; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " round " + std::to_string(round));
      const std::string got = exchange(standin, {.request = get(c.path)});
      ASSERT_TRUE(got.starts_with(c.head)) << "got " << got.size() << " bytes";
      const auto end = got.find("\r\n\r\n");
      ASSERT_NE(end, std::string::npos);
      EXPECT_NE(got.substr(0, end).find("Content-Length: " + std::to_string(c.declared)),
                std::string::npos);
      EXPECT_EQ(got.size() - end - 4, c.body);
    }
  }
}

// The server behind gives a connection a few seconds for its first request;
// the wait counts from the request, not from the client's handshake.
TEST(StandinAnswers, ARequestSentWellAfterTheHandshakeIsAnswered) {
  TempDir dir;
  StorageStandin standin({.folder = dir.path()});
  standin.serve("/late", Answer{.body = "late"});
  const std::string got = exchange(standin, {.request = get("/late"), .wait_before_request = 6s});
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << got;
  EXPECT_TRUE(got.ends_with("\r\n\r\nlate")) << got;
}

// A client may end its sending side once the request is out and still read
// the answer; the answer is written after the client has done so.
TEST(StandinAnswers, AClientThatEndsItsSendingSideStillGetsTheAnswer) {
  TempDir dir;
  StorageStandin standin({.folder = dir.path()});
  standin.serve("/held", Answer{.body = "held", .hold_head = true});
  std::thread releaser([&] {
    if (standin.wait_for_held(1)) standin.release();
  });
  const std::string got = exchange(standin, {.request = get("/held"), .close_sending_side = true});
  releaser.join();
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << got;
  EXPECT_TRUE(got.ends_with("\r\n\r\nheld")) << got;
}

}  // namespace
}  // namespace ondri::testing
