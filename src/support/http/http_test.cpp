#include "support/http/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "standin/hostile_server.hpp"
#include "standin/keep_alive_server.hpp"
#include "standin/storage_standin.hpp"
#include "support/hash/hash.hpp"
#include "support/settings/settings.hpp"
#include "testing/temp_dir.hpp"
#include "testing/wire_bound.hpp"

namespace ondri::http {
namespace {

using namespace std::chrono_literals;
using ondri::testing::Answer;
using ondri::testing::HostileAnswer;
using ondri::testing::HostileServer;
using ondri::testing::most_sent_within;
using ondri::testing::StorageStandin;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Larger than any answer these tests mean to read.
constexpr BodyCap kTestCap{64 << 20};

class HttpTest : public ::testing::Test {
 protected:
  HttpTest() : standin_({.folder = dir_.path() / "ca"}) {
    set_ca_file_for_tests(standin_.ca_file());
  }
  ~HttpTest() override {
    set_ca_file_for_tests(std::nullopt);
    set_limit_cap_for_tests(std::nullopt);
  }

  // The limits are hang guards: a TLS handshake under the sanitizers on a
  // loaded machine takes seconds.
  Request get(std::string path) {
    Request r(kTestCap);
    r.url = standin_.url(path);
    r.limits = {.connect = 60s, .stall = 60s};
    return r;
  }

  ondri::testing::TempDir dir_;
  StorageStandin standin_;
};

TEST_F(HttpTest, SendsHeadersInTheGivenOrderAndNoneOfCurlsOwn) {
  standin_.serve("/h", Answer{.status = 204});
  Request r = get("/h");
  r.headers = {{"apikey", "k"}, {"Authorization", "Bearer t"}, {"x-upsert", "true"}};
  auto res = fetch(r);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->head.status, 204);
  auto seen = standin_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0].header_names(), ElementsAre("Host", "apikey", "Authorization", "x-upsert"));
}

TEST_F(HttpTest, UserAgentOnlyWhenAsked) {
  standin_.serve("/ua", Answer{});
  Request r = get("/ua");
  ASSERT_TRUE(fetch(r));
  r.user_agent = true;
  ASSERT_TRUE(fetch(r));
  auto seen = standin_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].header("User-Agent"));
  EXPECT_EQ(seen[1].header("User-Agent"), "Ondri-Desktop/0.1 (+https://ondri.app)");
}

// A body source over pattern bytes, optionally refusing at some offset.
BodySource pattern_source(std::uint64_t length, std::optional<std::uint64_t> fail_at = {},
                          std::optional<std::uint64_t> end_at = {}) {
  auto offset = std::make_shared<std::uint64_t>(0);
  return BodySource{length, [=](std::span<char> buf) -> std::expected<std::size_t, std::string> {
                      if (fail_at && *offset >= *fail_at)
                        return std::unexpected("the source gave up");
                      std::uint64_t stop = end_at.value_or(length);
                      if (fail_at) stop = std::min(stop, *fail_at);
                      const auto n = static_cast<std::size_t>(
                          std::min<std::uint64_t>(buf.size(), stop - *offset));
                      const std::string bytes = ondri::testing::pattern_bytes(*offset, n);
                      std::copy(bytes.begin(), bytes.end(), buf.begin());
                      *offset += n;
                      return n;
                    }};
}

TEST_F(HttpTest, StreamsABodyOfDeclaredLengthWithoutCurlsHeaders) {
  constexpr std::uint64_t kSize = 3 * 1024 * 1024 + 17;
  Progress progress;
  Request r = get("/storage/v1/object/bucket/user/a.ondri");
  r.method = Method::post;
  r.headers = {{"apikey", "k"},
               {"Authorization", "Bearer t"},
               {"x-upsert", "true"},
               {"Content-Type", "application/zip"}};
  r.body = pattern_source(kSize);
  r.progress = &progress;
  auto res = fetch(r);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->head.status, 200);
  auto seen = standin_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0].header_names(), ElementsAre("Host", "apikey", "Authorization", "x-upsert",
                                                  "Content-Type", "Content-Length"));
  EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(kSize));
  EXPECT_TRUE(seen[0].body_complete);
  EXPECT_EQ(seen[0].body_sha256, ondri::testing::pattern_sha256(kSize));
  EXPECT_EQ(progress.sent.load(), kSize);
  auto stored = standin_.object("bucket", "user/a.ondri");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size, kSize);
}

TEST_F(HttpTest, ABodySourceThatFailsOrEndsEarlyAbortsTheRequest) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> fail_at, end_at;
    const char* message;
  };
  const Case cases[] = {
      {"refuses", 1 << 20, {}, "the source gave up"},
      {"ends early", {}, 1 << 20, "The request body ended before its declared length."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = get("/storage/v1/object/bucket/user/partial.ondri");
    r.method = Method::post;
    r.body = pattern_source(4 << 20, c.fail_at, c.end_at);
    auto res = fetch(r);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, Error::Kind::aborted);
    EXPECT_EQ(res.error().message, c.message);
    ASSERT_TRUE(standin_.wait_idle());
    EXPECT_FALSE(standin_.object("bucket", "user/partial.ondri"));
  }
}

TEST_F(HttpTest, DownloadsToAFileWithProgress) {
  constexpr std::uint64_t kSize = 2 * 1024 * 1024 + 5;
  standin_.serve("/dl", Answer{.generated_bytes = kSize});
  Progress progress;
  Request r = get("/dl");
  r.progress = &progress;
  const auto file = dir_ / "dl.part";
  hash::Sha256 sha;
  Sink sink;
  sink.on_data = [&](std::string_view piece) -> std::expected<void, std::string> {
    sha.update(piece);
    return {};
  };
  auto res = download_to_file(r, file, sink);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->bytes, kSize);
  EXPECT_EQ(res->head.content_length, kSize);
  EXPECT_EQ(progress.expected.load(), kSize);
  EXPECT_EQ(progress.received.load(), kSize);
  EXPECT_EQ(sha.hex_digest(), ondri::testing::pattern_sha256(kSize));
  EXPECT_EQ(hash::sha256_hex(ondri::testing::read_all(file)),
            ondri::testing::pattern_sha256(kSize));
}

TEST_F(HttpTest, BrokenAnswersFailAndLeaveNoFile) {
  struct Case {
    const char* name;
    Answer answer;
    Error::Kind kind;
  };
  const Case cases[] = {
      {"short body against its Content-Length",
       Answer{.generated_bytes = 100'000, .declared_length = 200'000}, Error::Kind::transport},
      {"chunked body dropped",
       Answer{.generated_bytes = 1 << 20, .chunked = true, .drop_after = 300'000},
       Error::Kind::transport},
      {"length-framed body dropped", Answer{.generated_bytes = 1 << 20, .drop_after = 300'000},
       Error::Kind::transport},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/broken/" + std::to_string(n++);
    standin_.serve(path, c.answer);
    const auto file = dir_ / "broken.part";
    auto res = download_to_file(get(path), file);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, c.kind) << res.error().message;
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST_F(HttpTest, TheBodyCapStopsBeforeOrWhileReading) {
  struct Case {
    const char* name;
    Answer answer;
    bool ok;
  };
  constexpr std::uint64_t kCap = 1 << 20;
  const Case cases[] = {
      {"declared at the cap", Answer{.generated_bytes = kCap}, true},
      {"declared one past the cap", Answer{.generated_bytes = kCap + 1}, false},
      {"chunked at the cap", Answer{.generated_bytes = kCap, .chunked = true}, true},
      {"chunked past the cap", Answer{.generated_bytes = 3 * kCap, .chunked = true}, false},
      {"endless", Answer{.chunked = true, .endless = true}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/cap/" + std::to_string(n++);
    standin_.serve(path, c.answer);
    Request r = get(path);
    r.max_body_bytes = kCap;
    bool head_seen = false;
    Sink sink;
    sink.on_head = [&](const Head&) -> std::expected<void, std::string> {
      head_seen = true;
      return {};
    };
    const auto file = dir_ / (std::to_string(n) + "-cap.part");
    auto res = download_to_file(r, file, sink);
    EXPECT_EQ(res.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(res.error().kind, Error::Kind::too_large);
      EXPECT_FALSE(std::filesystem::exists(file));
      // A declared length over the cap is refused before the file is made.
      if (c.answer.generated_bytes == kCap + 1) {
        EXPECT_FALSE(head_seen);
      }
    } else {
      EXPECT_EQ(std::filesystem::file_size(file), kCap);
    }
  }
}

TEST_F(HttpTest, TheStallLimitEndsAHungHeadOrAStoppedBody) {
  struct Case {
    const char* name;
    Answer answer;
  };
  const Case cases[] = {
      {"hung head", Answer{.hold_head = true}},
      {"body stops", Answer{.generated_bytes = 1 << 20, .hold_after = 100'000}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/stall/" + std::to_string(n++);
    standin_.serve(path, c.answer);
    Request r = get(path);
    r.limits.stall = 300ms;
    auto res = fetch(r);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, Error::Kind::timeout);
    EXPECT_EQ(res.error().message, "The connection stalled: no data moved for 300 ms.");
    standin_.release();
  }
}

TEST_F(HttpTest, AStreamThatKeepsMovingIsNotStalledButMeetsTheTotalLimit) {
  standin_.serve("/drip", Answer{.chunked = true, .endless = true, .drip = 20ms});
  Request r = get("/drip");
  r.limits.stall = 400ms;
  r.limits.total = 1200ms;
  std::uint64_t received = 0;
  Sink sink;
  sink.on_data = [&](std::string_view p) -> std::expected<void, std::string> {
    received += p.size();
    return {};
  };
  auto res = stream(r, sink);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, Error::Kind::timeout);
  EXPECT_THAT(res.error().message, Not(HasSubstr("stalled")));
  EXPECT_GT(received, 1024u);
}

TEST_F(HttpTest, CancelStopsAWaitingRequest) {
  standin_.serve("/wait", Answer{.hold_head = true});
  std::atomic<bool> cancel{false};
  Request r = get("/wait");
  r.limits = {};
  r.cancel = &cancel;
  std::thread canceller([&] {
    ASSERT_TRUE(standin_.wait_for_held(1));
    cancel = true;
  });
  auto res = fetch(r);
  canceller.join();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, Error::Kind::cancelled);
  standin_.release();
}

TEST_F(HttpTest, CancelUntilTheBodyIsSentThenTheAnswerWins) {
  // The stand-in reads the whole body, then holds its answer: a cancel from
  // then on no longer stops the request.
  standin_.script("POST", "/storage/v1/object/bucket/user/held.ondri", {Answer{.hold_head = true}});
  std::atomic<bool> cancel{false};
  Request r = get("/storage/v1/object/bucket/user/held.ondri");
  r.method = Method::post;
  r.body = pattern_source(256 * 1024);
  r.cancel = &cancel;
  r.cancel_scope = CancelScope::until_body_sent;
  std::thread canceller([&] {
    ASSERT_TRUE(standin_.wait_for_held(1));
    cancel = true;
    // Well past the transfer loop's look at the flag.
    std::this_thread::sleep_for(200ms);
    standin_.release();
  });
  auto res = fetch(r);
  canceller.join();
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->head.status, 200);
}

TEST_F(HttpTest, CancelWhileTheBodyIsStuckStopsTheUpload) {
  standin_.script("POST", "/storage/v1/object/bucket/user/stuck.ondri",
                  {Answer{.stall_request_after = 1 << 20}});
  std::atomic<bool> cancel{false};
  Request r = get("/storage/v1/object/bucket/user/stuck.ondri");
  r.method = Method::post;
  r.body = pattern_source(32 << 20);
  r.cancel = &cancel;
  r.cancel_scope = CancelScope::until_body_sent;
  std::thread canceller([&] {
    ASSERT_TRUE(standin_.wait_for_held(1));
    cancel = true;
  });
  auto res = fetch(r);
  canceller.join();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, Error::Kind::cancelled);
  standin_.release();
  ASSERT_TRUE(standin_.wait_idle());
  EXPECT_FALSE(standin_.object("bucket", "user/stuck.ondri"));
}

TEST_F(HttpTest, RedirectsAreFollowedOnlyWhenAskedAndOnlyToHttps) {
  const std::string target = standin_.url("/target");
  standin_.serve("/target", Answer{.body = "arrived"});
  standin_.serve("/to-https", Answer{.status = 302, .headers = {{"Location", target}}});
  standin_.serve("/to-http",
                 Answer{.status = 302, .headers = {{"Location", "http://127.0.0.1:9/x"}}});

  auto plain = fetch(get("/to-https"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->head.status, 302);

  Request follow = get("/to-https");
  follow.redirects = Redirects::https_only;
  auto followed = fetch(follow);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->head.status, 200);
  EXPECT_EQ(followed->body, "arrived");

  Request down = get("/to-http");
  down.redirects = Redirects::https_only;
  auto refused = fetch(down);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().kind, Error::Kind::invalid_request);

  Request credentials = get("/to-https");
  credentials.redirects = Redirects::https_only;
  credentials.headers = {{"Authorization", "Bearer secret"}};
  auto refused_early = fetch(credentials);
  ASSERT_FALSE(refused_early);
  EXPECT_EQ(refused_early.error().kind, Error::Kind::invalid_request);
}

TEST_F(HttpTest, ARedirectToAnAddressWithUserInfoIsRefusedAtEveryHop) {
  const std::string with_user =
      "https://user:secret@127.0.0.1:" + std::to_string(*parse_url(standin_.base_url())->port) +
      "/target";
  standin_.serve("/target", Answer{.body = "arrived"});
  standin_.serve("/first", Answer{.status = 302, .headers = {{"Location", with_user}}});
  standin_.serve("/second", Answer{.status = 307, .headers = {{"Location", "/first"}}});
  standin_.serve("/user-only",
                 Answer{.status = 302, .headers = {{"Location", "https://user@127.0.0.1/x"}}});
  for (const char* path : {"/first", "/second", "/user-only"}) {
    SCOPED_TRACE(path);
    standin_.clear_requests();
    Request r = get(path);
    r.redirects = Redirects::https_only;
    auto res = fetch(r);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message,
              "The server redirected to an address with a user name or password.");
    for (const auto& seen : standin_.requests()) {
      EXPECT_NE(seen.path, "/target");
      EXPECT_FALSE(seen.header("Authorization"));
    }
  }
}

TEST_F(HttpTest, AddressesAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::string url;
    std::optional<Error::Kind> kind;  // nullopt: accepted (then the connection fails)
  };
  const Case cases[] = {
      {"http://example.com/x", Error::Kind::invalid_request},
      {"ftp://127.0.0.1/x", Error::Kind::invalid_request},
      {"https://user:pw@127.0.0.1:1/x", Error::Kind::invalid_request},
      {"not an address", Error::Kind::invalid_request},
      {"http://127.0.0.1:1/x", Error::Kind::connect},
      {"https://127.0.0.1:1/x", Error::Kind::connect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Request r(kTestCap);
    r.url = c.url;
    r.limits.connect = 2s;
    auto res = fetch(r);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, *c.kind) << res.error().message;
  }
  // No request runs without a budget.
  Request unbounded(BodyCap{kLargestBodyCap + 1});
  unbounded.url = standin_.url("/x");
  auto refused = fetch(unbounded);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Error::Kind::invalid_request);
  EXPECT_TRUE(standin_.requests().empty());
}

TEST_F(HttpTest, AnUntrustedCertificateFailsAsTls) {
  set_ca_file_for_tests(std::nullopt);
  standin_.serve("/tls", Answer{});
  auto res = fetch(get("/tls"));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, Error::Kind::tls);
}

TEST_F(HttpTest, ErrorTextsCarryNoAddressQueryOrHeaderValue) {
  Request r(kTestCap);
  r.url = "https://127.0.0.1:1/object/sign/b/p?token=eyJsecretsignature";
  r.headers = {{"apikey", "anon-key-value"}, {"Authorization", "Bearer access-token-value"}};
  auto res = fetch(r);
  ASSERT_FALSE(res);
  for (const char* secret :
       {"eyJsecretsignature", "anon-key-value", "access-token-value", "token="})
    EXPECT_THAT(res.error().message, Not(HasSubstr(secret)));
}

// A server that answers whatever it likes: the client reads it with its own
// CA for as long as the test lives.
class HostileTest : public ::testing::Test {
 protected:
  HostileTest() : server_(dir_.path() / "ca") { set_ca_file_for_tests(server_.ca_file()); }
  ~HostileTest() override {
    set_ca_file_for_tests(std::nullopt);
    set_limit_cap_for_tests(std::nullopt);
  }
  Request post(std::uint64_t body_bytes) {
    Request r(kTestCap);
    r.method = Method::post;
    r.url = server_.url("/storage/v1/object/b/user/p.ondri");
    r.body = std::string(body_bytes, 'b');
    r.limits = {.connect = 60s, .stall = 60s};
    return r;
  }

  ondri::testing::TempDir dir_;
  HostileServer server_;
};

TEST_F(HostileTest, AnAnswerHeadThatLiesAboutItsLengthOrNeverEndsFails) {
  struct Case {
    const char* name;
    std::string head;
    std::optional<std::string> error;  // nullopt: the answer is read
  };
  const std::string big(150 * 1024, 'h');
  const std::string many = [] {
    std::string lines;
    for (int i = 0; lines.size() < 120 * 1024; ++i) lines += fmt::format("X-Line-{}: v\r\n", i);
    return lines;
  }();
  const std::string kBadLength = "The answer's Content-Length is not a valid number.";
  const Case cases[] = {
      {"plain length", "Content-Length: 5\r\n", std::nullopt},
      {"the same length twice", "Content-Length: 5\r\nContent-Length: 5\r\n", std::nullopt},
      {"a list of one length", "Content-Length: 5, 5\r\n", std::nullopt},
      {"exponent", "Content-Length: 1e3\r\n", kBadLength},
      {"sign", "Content-Length: +5\r\n", kBadLength},
      // libcurl refuses these itself, in its own words.
      {"negative", "Content-Length: -1\r\n", "Invalid Content-Length"},
      {"trailing text", "Content-Length: 5 bytes\r\n", kBadLength},
      {"empty", "Content-Length: \r\n", "Invalid Content-Length"},
      {"two lengths", "Content-Length: 5\r\nContent-Length: 6\r\n",
       "The answer gives two different Content-Lengths."},
      {"a list of two", "Content-Length: 5, 6\r\n",
       "The answer gives two different Content-Lengths."},
      {"one header line of 150 KB", "X-Big: " + big + "\r\nContent-Length: 5\r\n",
       "The server's answer head is larger than 100 KB."},
      {"header lines of 120 KB", many + "Content-Length: 5\r\n",
       "The server's answer head is larger than 100 KB."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.answer({.head = "HTTP/1.1 200 OK\r\n" + c.head + "\r\nhello"});
    Request r(kTestCap);
    r.url = server_.url("/x");
    r.limits = {.connect = 60s, .stall = 60s};
    auto res = fetch(r);
    if (!c.error) {
      ASSERT_TRUE(res) << res.error().message;
      EXPECT_EQ(res->body, "hello");
      EXPECT_EQ(res->head.content_length, 5u);
    } else {
      ASSERT_FALSE(res);
      EXPECT_THAT(res.error().message, HasSubstr(*c.error));
    }
  }
}

TEST_F(HostileTest, TheAnswerLimitBoundsAPeerThatTookTheBodyAndThenDripsOrSaysNothing) {
  struct Case {
    const char* name;
    HostileAnswer answer;
  };
  const Case cases[] = {
      {"silent", {.close = false}},
      {"a head, then a byte at a time",
       {.head = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100000\r\n\r\n",
        .piece = "x",
        .pause = 50ms,
        .repeat = 0}},
      {"a head without its end",
       {.head = "HTTP/1.1 200 OK\r\n", .piece = "X-A: b\r\n", .pause = 50ms, .repeat = 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.answer(c.answer);
    Request r = post(512 * 1024);
    r.limits.answer = 600ms;
    const auto started = std::chrono::steady_clock::now();
    auto res = fetch(r);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, Error::Kind::timeout);
    EXPECT_EQ(res.error().message, "The server did not answer within 600 ms of the request.");
    EXPECT_LT(took, 10s);
  }
}

TEST_F(HostileTest, ACancelAfterTheBodyGivesTheAnswerItsGraceThenStops) {
  server_.answer({.close = false});
  std::atomic<bool> cancel{false};
  Request r = post(256 * 1024);
  r.cancel = &cancel;
  r.cancel_scope = CancelScope::until_body_sent;
  r.answer_grace = 300ms;
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    ASSERT_TRUE(server_.wait_for_requests(1));
    cancelled_at = std::chrono::steady_clock::now();
    cancel = true;
  });
  auto res = fetch(r);
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, Error::Kind::cancelled);
  EXPECT_GE(ended - cancelled_at, 300ms);
  EXPECT_LT(ended - cancelled_at, 10s);
}

// A chunked body's chunk of `n` bytes.
std::string chunk(std::size_t n) { return fmt::format("{:x}\r\n{}\r\n", n, std::string(n, 'c')); }

TEST_F(HostileTest, ARedirectsBodyIsNeverReadWhateverItHolds) {
  const std::string endless_302 =
      "HTTP/1.1 302 Found\r\nLocation: /final\r\nTransfer-Encoding: chunked\r\n\r\n";
  server_.answer("/first", {.head = endless_302, .piece = chunk(16 * 1024), .repeat = 0});
  server_.answer("/final", {.head = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\narrived"});
  // Every hop of the loop answers with a redirect to itself and an endless body.
  server_.answer("/loop", {.head = "HTTP/1.1 307 Temporary Redirect\r\nLocation: /loop\r\n"
                                   "Transfer-Encoding: chunked\r\n\r\n",
                           .piece = chunk(16 * 1024),
                           .repeat = 0});
  Request r(kTestCap);
  r.url = server_.url("/first");
  r.redirects = Redirects::https_only;
  r.max_body_bytes = 1 << 20;
  // Hang guards only: a body read to its end would meet them.
  r.limits = {.connect = 60s, .total = 120s, .stall = 60s};
  Progress progress;
  r.progress = &progress;
  auto followed = fetch(r);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(progress.received.load(), 7u);

  r.url = server_.url("/loop");
  auto looped = fetch(r);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().message, "The server redirected more than 5 times.");
  EXPECT_EQ(server_.requests(), 2u + 6u);
}

// A signed link's redirect to another service of the user's own machine (a
// loopback port other than the one asked) is refused before anything is sent
// to it, unless the test setting names that peer; a redirect back to the
// peer that was asked is followed.
TEST_F(HostileTest, ARedirectToAnotherLocalPeerIsRefusedBeforeItIsAsked) {
  HostileServer local_service(dir_.path() / "ca-local");
  // One trust file for both throwaway CAs.
  const auto both = dir_.path() / "both.pem";
  ondri::testing::write_all(both, ondri::testing::read_all(server_.ca_file()) +
                                      ondri::testing::read_all(local_service.ca_file()));
  set_ca_file_for_tests(both);
  local_service.answer({.head = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret"});
  const std::string other_port =
      local_service.base_url().substr(local_service.base_url().rfind(':'));
  struct Case {
    const char* name;
    std::string location;
    std::string allowed;  // ONDRI_TEST_REDIRECT_PEERS
    bool followed;
  };
  const Case cases[] = {
      {"another port by address", local_service.url("/local-admin/secret"), "", false},
      {"another port by name", "https://localhost" + other_port + "/local-admin/secret", "", false},
      {"another port, named by the test setting", local_service.url("/local-admin/secret"),
       "127.0.0.1" + other_port, true},
      {"another port, the setting naming a different one", local_service.url("/x"),
       "127.0.0.1:1,[::1]" + other_port, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::ondri::settings::ScopedSettings settings(
        ::ondri::settings::Settings{.test_redirect_peers = c.allowed});
    server_.answer("/signed", {.head = "HTTP/1.1 302 Found\r\nLocation: " + c.location +
                                       "\r\nContent-Length: 0\r\n\r\n"});
    const std::size_t asked_before = local_service.requests();
    Request r(BodyCap{1 << 20});
    r.url = server_.url("/signed");
    r.redirects = Redirects::https_only;
    r.limits = {.connect = 60s, .total = 120s, .stall = 60s};
    auto res = fetch(r);
    if (c.followed) {
      ASSERT_TRUE(res) << res.error().message;
      EXPECT_EQ(res->body, "secret");
    } else {
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().message,
                "The server redirected to a local or private network address, which is refused.");
      EXPECT_EQ(local_service.requests(), asked_before);
    }
  }
  // Back to the peer that was asked: followed.
  server_.answer("/signed", {.head = "HTTP/1.1 302 Found\r\nLocation: /file\r\n"
                                     "Content-Length: 0\r\n\r\n"});
  server_.answer("/file", {.head = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfile"});
  Request r(BodyCap{1 << 20});
  r.url = server_.url("/signed");
  r.redirects = Redirects::https_only;
  r.limits = {.connect = 60s, .total = 120s, .stall = 60s};
  auto res = fetch(r);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->body, "file");
}

TEST_F(HostileTest, TrailersWithoutEndAreCutLikeAHead) {
  server_.answer(
      {.head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(1000) + "0\r\n",
       .piece = "X-Trailer: more\r\n",
       .repeat = 0});
  Request r(kTestCap);
  r.url = server_.url("/x");
  r.limits = {.connect = 60s, .total = 120s, .stall = 60s};
  auto res = fetch(r);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message, "The server's answer trailers are larger than 100 KB.");
}

// Bytes libcurl reads and drops without a callback: a chunk whose size line
// never ends (its extension), before or after body bytes. Whatever the cap,
// the request ends once its connection received its budget.
TEST_F(HostileTest, BytesTheClientDropsUnseenStillCountAgainstTheBudget) {
  struct Case {
    const char* name;
    std::string head;
    std::uint64_t cap;
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const Case cases[] = {
      {"an extension after the head, small cap", chunked + "1;", 64 * 1024},
      {"an extension after the head, large cap", chunked + "1;", 8 << 20},
      {"an extension after a body's first chunk", chunked + "a\r\n0123456789\r\n1;", 1 << 20},
      {"an extension behind a zero size", chunked + "0;", 64 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(dir_.path() / "ca-budget");
    set_ca_file_for_tests(server.ca_file());
    server.answer({.head = c.head, .piece = std::string(64 * 1024, 'e'), .repeat = 0});
    Request r(BodyCap{c.cap});
    r.url = server.url("/x");
    r.limits = {.connect = 60s, .total = 120s, .stall = 60s};
    auto res = fetch(r);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, Error::Kind::too_large) << res.error().message;
    EXPECT_LE(server.sent_bytes(), most_sent_within(c.cap));
  }
}

TEST_F(HostileTest, TheOverallLimitGrowsWithTheBytesMovedAndEndsADrip) {
  struct Case {
    const char* name;
    HostileAnswer answer;
    bool ok;
  };
  // 64 KiB every 100 ms keeps twenty times the slowest rate, for twice the
  // floor; a byte every 50 ms keeps nothing.
  const std::string piece(64 * 1024, 'p');
  const Case cases[] = {
      {"a steady stream past the floor",
       {.head = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", 100 * piece.size()),
        .piece = piece,
        .pause = 100ms,
        .repeat = 100},
       true},
      {"a drip",
       {.head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n",
        .piece = "x",
        .pause = 50ms,
        .repeat = 0},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.answer(c.answer);
    Request r(kTestCap);
    r.url = server_.url("/x");
    r.limits = {.connect = 60s, .total = 5s, .stall = 60s, .slowest_rate = 32 * 1024};
    const auto started = std::chrono::steady_clock::now();
    auto res = fetch(r);
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.ok) {
      ASSERT_TRUE(res) << res.error().message;
      EXPECT_EQ(res->body.size(), 100 * piece.size());
      EXPECT_GT(took, 5s);
    } else {
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().kind, Error::Kind::timeout);
      EXPECT_EQ(res.error().message,
                "The transfer timed out: after its first 5 seconds it did not keep up 32 KB a "
                "second.");
      EXPECT_LT(took, 60s);
    }
  }
}

TEST(HttpConnections, KeptConnectionsCarryTheNextRequestsAndOutliveTheirPeer) {
  ondri::testing::TempDir dir;
  auto served = std::make_unique<ondri::testing::KeepAliveServer>(
      dir.path() / "a", [](const std::string&, const std::string& target) { return target; });
  set_ca_file_for_tests(served->ca_file());
  auto get = [&](const ondri::testing::KeepAliveServer& s, bool keep) {
    Request r(kTestCap);
    r.url = s.base_url() + "/n";
    r.limits = {.connect = 60s, .total = 120s};
    r.keep_connection = keep;
    auto res = fetch(r);
    EXPECT_TRUE(res) << res.error().message;
    return res ? res->body : std::string();
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get(*served, false), "/n");
  EXPECT_EQ(served->connections(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get(*served, true), "/n");
  EXPECT_EQ(served->connections(), 4u);
  EXPECT_GE(kept_connections(), 1u);
  // The peer goes; the kept connection is found dead and closed by the next
  // request, which calls back into what is still alive.
  served.reset();
  ondri::testing::KeepAliveServer next(
      dir.path() / "b", [](const std::string&, const std::string&) { return std::string("b"); });
  set_ca_file_for_tests(next.ca_file());
  EXPECT_EQ(get(next, true), "b");
  EXPECT_EQ(get(next, true), "b");
  EXPECT_EQ(next.connections(), 1u);
  set_ca_file_for_tests(std::nullopt);
}

TEST(HttpStatus, ReasonPhrases) {
  EXPECT_EQ(status_text(403), "403 Forbidden");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(413), "413 Payload Too Large");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(HttpUrl, ParsesTheWayTheFetchWill) {
  auto u = parse_url("https://User@Media.Example.COM:8443/a b/ü?q=1#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "media.example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_TRUE(u->has_user_info);
  EXPECT_EQ(u->path, "/a%20b/%c3%bc");
  // The host libcurl contacts, not the text before a backslash.
  auto tricky = parse_url("https://media.example.com\\@evil.example/x.png");
  ASSERT_TRUE(tricky);
  EXPECT_EQ(tricky->host, "evil.example");
  EXPECT_FALSE(parse_url("https://"));
  EXPECT_FALSE(parse_url(std::string("https://a.example/\0x", 20)));
}

TEST(HttpUrl, LoopbackHosts) {
  for (const char* h : {"127.0.0.1", "127.1.2.3", "localhost", "LOCALHOST", "[::1]"})
    EXPECT_TRUE(is_loopback_host(h)) << h;
  for (const char* h : {"128.0.0.1", "127.0.0.1.example", "localhost.example", "127.0.0", "[::2]"})
    EXPECT_FALSE(is_loopback_host(h)) << h;
}

TEST(HttpUrl, PublicAddresses) {
  for (const char* ip : {"93.184.216.34", "8.8.8.8", "172.32.0.1", "100.128.0.1", "[2606:4700::1]",
                         "2a00:1450:4001::200e", "::ffff:8.8.8.8"})
    EXPECT_TRUE(is_public_address(ip)) << ip;
  for (const char* ip : {"127.0.0.1",
                         "127.9.9.9",
                         "0.0.0.0",
                         "10.1.2.3",
                         "172.16.0.1",
                         "172.31.255.255",
                         "192.168.1.1",
                         "169.254.169.254",
                         "100.64.0.1",
                         "224.0.0.1",
                         "255.255.255.255",
                         "198.18.0.1",
                         "::1",
                         "[::1]",
                         "::",
                         "fe80::1",
                         "fc00::1",
                         "fd12:3456::1",
                         "ff02::1",
                         "::ffff:127.0.0.1",
                         "::ffff:10.0.0.1",
                         "64:ff9b::a9fe:a9fe",
                         "2002:c0a8:0101::1",
                         "2001:db8::1",
                         "localhost",
                         "example.com",
                         "",
                         "1.2.3"})
    EXPECT_FALSE(is_public_address(ip)) << ip;
}

TEST(HttpText, FormEncodingAndCharsets) {
  EXPECT_EQ(form_encode({{"gameId", "1"}, {"searchFilter", "Deadly Boss/Mods&"}}),
            "gameId=1&searchFilter=Deadly+Boss%2FMods%26");
  EXPECT_EQ(body_text("caf\xc3\xa9", std::nullopt), "caf\xc3\xa9");
  EXPECT_EQ(body_text("caf\xe9", "text/plain; charset=ISO-8859-1"), "caf\xc3\xa9");
  EXPECT_EQ(body_text("\x80", "text/plain; charset=\"windows-1252\""), "\xe2\x82\xac");
  EXPECT_EQ(body_text("a\xff", "application/json"), "a\xef\xbf\xbd");
}

TEST(HttpLimits, TheTestCapShortensEveryLimitAndTheFloorLengthensIt) {
  const Limits l{.connect = 30s, .total = std::nullopt, .stall = 100ms};
  EXPECT_EQ(effective_limits(l), l);
  set_limit_cap_for_tests(200ms);
  EXPECT_EQ(effective_limits(l), (Limits{.connect = 200ms, .total = std::nullopt, .stall = 100ms}));
  const Limits paced{.total = 120s, .slowest_rate = 1024};
  EXPECT_EQ(effective_limits(paced), paced);
  set_limit_cap_for_tests(std::nullopt);
  set_limit_floor_for_tests(60s);
  EXPECT_EQ(effective_limits(l), (Limits{.connect = 60s, .total = std::nullopt, .stall = 60s}));
  set_limit_floor_for_tests(std::nullopt);
  EXPECT_EQ(effective_limits(l), l);
}

}  // namespace
}  // namespace ondri::http
