// The program's one HTTP client, over libcurl: every request of the core
// (storage, downloads, pictures, CurseForge, Discord, icons, updates) goes
// through `fetch`, `stream` or `download_to_file`, and nothing else includes
// curl.
//
// A request blocks the calling thread. It has a connection of its own,
// closed when it ends, unless it asks to keep it: then the connection goes
// back to a process-wide cache for the next request to the same peer.
// What the wrapper guarantees for every request:
// - https only; plain http only to a loopback host (tests). The address is
//   parsed once with libcurl's own URL parser and that parse is what is
//   fetched, so a host check made with `parse_url` sees the host that is
//   contacted.
// - headers go out in the order given; curl adds no Accept, Expect or
//   Content-Type of its own; no user agent unless the request asks for it.
// - no redirect unless the request asks for one; redirects are followed here,
//   not by libcurl: a redirect's head is read and its body never is, every
//   hop stays on https, and a request that carries credentials or a body
//   never follows one.
// - a connect limit, a whole-request limit (optionally growing with the
//   bytes moved, see `Limits::slowest_rate`), a stall limit (no byte moved
//   either way) and an answer limit (from the end of the request body), each
//   optional; cancellation through an atomic flag, seen within about 50 ms
//   whatever the transfer is waiting for.
// - every byte received (the heads of every hop, the body, a chunked body's
//   trailers) is counted in one place: a cap on the answer's body, which
//   every request names (for `fetch` and `download_to_file` a declared
//   length above it fails before the body is read; a running count above it
//   stops the reading), the heads of one
//   hop and the trailers up to 100 KB each; a Content-Length that is not one
//   plain number fails the answer. What the connections themselves receive
//   is counted too, against `wire_budget` of the cap, so bytes libcurl reads
//   and drops unseen (a chunk's endless extension) end the request as well:
//   it is read in pieces small beside its budget, into a receive buffer
//   small beside it, so that one go of libcurl's reads carries it at most
//   about half past it (a third, measured on the loopback line).
// - a redirect to an address with user-info is refused at every hop.
// - error texts carry no address, query, token or key.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/fs/fs.hpp"

namespace ondri::http {

enum class Method : std::uint8_t { get, post, put, del };

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct Limits {
  // Setting up the connection, TLS included.
  std::optional<std::chrono::milliseconds> connect;
  // The whole request, from the start to the last byte of the answer (every
  // redirect included). With `slowest_rate`, this is the floor of that limit.
  std::optional<std::chrono::milliseconds> total;
  // No byte sent or received for this long: bounds the wait for the answer's
  // head (also after a request body) and every single read or write.
  std::optional<std::chrono::milliseconds> stall;
  // From the moment the last byte of the request body was handed over (the
  // start, for a request without a body) until the answer has been read:
  // a peer that took the body and then answers slowly or never.
  std::optional<std::chrono::milliseconds> answer;
  // Bytes a second: with `total`, the whole request may take `total` plus
  // the time its bytes moved so far (sent and received) need at this rate.
  // A large transfer at a reasonable pace is never cut off; a drip always
  // is, soon after the floor.
  std::optional<std::uint64_t> slowest_rate;
  bool operator==(const Limits&) const = default;
};

enum class Redirects : std::uint8_t {
  none,  // a 3xx answer is the answer
  // Followed (at most 5), https targets only; no credentials or body
  // allowed. Every hop after the first must connect to a public address (the
  // address actually connected is checked, before the request is sent), to
  // the peer the first hop connected to, or to a peer the test setting
  // ONDRI_TEST_REDIRECT_PEERS names: a signed link cannot lead the program
  // to a service of the user's own machine or network.
  https_only,
};

inline constexpr int kMaxRedirects = 5;

// Large transfers (packages, restore points, releases): the floor of their
// whole-request limit (a connect and a wait for the answer's head fit in
// it) and the slowest pace they may keep after it, about a slow DSL line's.
inline constexpr std::chrono::seconds kLargeTransferFloor{120};
inline constexpr std::uint64_t kSlowestReasonableRate = 32 * 1024;

// When a set cancel flag stops the request.
enum class CancelScope : std::uint8_t {
  whole_request,
  // At once until every byte of the request body has been handed over;
  // after that the answer is given `answer_grace` more to arrive, since the
  // peer may already have acted on the whole body.
  until_body_sent,
};

// The largest answer head read (all header lines of one hop's answer,
// interim answers included), and the largest trailers of a chunked body.
inline constexpr std::size_t kMaxHeadBytes = 100 * 1024;

// Counters a caller can read while the request runs (relaxed atomics).
struct Progress {
  std::atomic<std::uint64_t> sent{0};      // request body bytes handed to the connection
  std::atomic<std::uint64_t> received{0};  // answer body bytes received
  std::atomic<std::uint64_t> expected{0};  // the answer's declared body length; 0 while unknown
};

// A request body of declared length, pulled in pieces as the connection
// takes them; never held whole. `read` fills `buffer` and answers the byte
// count (0 only when `length` bytes were given), or a reason that aborts
// the request (it becomes the error's message).
struct BodySource {
  std::uint64_t length = 0;
  std::function<std::expected<std::size_t, std::string>(std::span<char> buffer)> read;
};

// The most an answer's body may hold. Every request names its own, so a
// request kind that forgets it does not compile: the connection's whole
// budget (heads, framing, trailers, TLS) is worked out from it.
struct BodyCap {
  explicit constexpr BodyCap(std::uint64_t most) : bytes(most) {}
  std::uint64_t bytes;
};
// The largest cap a request may name (the largest file the program fetches
// is a 512 MiB restore point): a larger one is refused before anything is
// sent, so that no request runs without a budget.
inline constexpr std::uint64_t kLargestBodyCap = 1ull << 30;

struct Request {
  explicit Request(BodyCap cap) : max_body_bytes(cap.bytes) {}
  Method method = Method::get;
  std::string url;
  std::vector<Header> headers;
  // No body, a body in memory, or a streamed body of declared length.
  std::variant<std::monostate, std::string, BodySource> body;
  // Sends `user_agent()`.
  bool user_agent = false;
  Limits limits;
  Redirects redirects = Redirects::none;
  // The answer's body cap (see `BodyCap`); what the connection may receive
  // in all is `wire_budget` of it.
  std::uint64_t max_body_bytes;
  const std::atomic<bool>* cancel = nullptr;
  // A second flag with the same effect (a user's Stop beside the program's end).
  const std::atomic<bool>* cancel_also = nullptr;
  CancelScope cancel_scope = CancelScope::whole_request;
  std::chrono::milliseconds answer_grace{2000};
  Progress* progress = nullptr;
  // Leave the connection open for the next request to the same peer (a run
  // of requests to one service); otherwise it is closed when this one ends.
  bool keep_connection = false;
};

// Everything one request's connections may receive, whatever it belongs
// to (the heads of every hop, chunk framing and extensions, the body,
// trailers, TLS records and handshakes): the body cap with room for the
// framing of a body within it. A peer that sends more ends the request with
// Error::Kind::too_large, whether or not any of it reached the body.
std::uint64_t wire_budget(std::uint64_t max_body_bytes);

// The head of the final answer (after any redirect followed).
struct Head {
  int status = 0;
  std::optional<std::uint64_t> content_length;
  std::vector<Header> headers;  // names as sent, values without surrounding blanks
  // The first header of that name, ASCII case-insensitive.
  std::optional<std::string_view> header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
};

struct Response {
  Head head;
  std::string body;
};

struct Error {
  enum class Kind : std::uint8_t {
    invalid_request,  // refused before anything was sent (address, scheme, options)
    connect,          // the host could not be resolved or reached
    tls,              // the TLS handshake or the certificate failed
    timeout,          // a limit passed
    transport,        // the connection failed during the exchange
    cancelled,        // the cancel flag was seen
    too_large,        // the answer's body passed `max_body_bytes`
    aborted,          // the body source or a sink refused; `message` is its reason
    file,             // download_to_file: the file system failed; `message` is its text
  };
  Kind kind = Kind::transport;
  std::string message;
  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// Receives a streamed answer. `on_head` is called once, before any body
// byte; `on_data` with each piece. A returned reason stops the transfer
// with Error::Kind::aborted.
struct Sink {
  std::function<std::expected<void, std::string>(const Head&)> on_head;
  std::function<std::expected<void, std::string>(std::string_view)> on_data;
};

// The whole answer in memory (bounded by `max_body_bytes`), any status.
Result<Response> fetch(const Request& request);
// The answer's body handed to `sink` piece by piece; answers the head. A
// declared length above the cap is the sink's to judge (it may read only a
// status or the start of an error's text); the running count and the
// connection's budget hold as for every request.
Result<Head> stream(const Request& request, const Sink& sink);

struct FileTransfer {
  Head head;
  std::uint64_t bytes = 0;
};
// Streams the answer's body into `partial`, created (replacing a file of that
// name) only after `sink.on_head` accepted the head; `sink.on_data` sees each
// piece after it was written. On any failure the file is removed.
Result<FileTransfer> download_to_file(const Request& request, const fs::Path& partial,
                                      const Sink& sink = {});

// "403 Forbidden"; "299 <unknown status code>" for a code without a
// standard reason phrase (HTTP/2 answers carry none, so the table is ours).
std::string status_text(int status);
std::optional<std::string_view> reason_phrase(int status);

// "Ondri-Desktop/0.1 (+{product web address})".
std::string user_agent();
// The setting ONDRI_PRODUCT_URL (environment, else the build's value).
std::string product_web_address();

// An address as libcurl parses it. Scheme and host in lower case; the
// host of an IPv6 address with its brackets.
struct Url {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;
  std::string query;  // without '?'
  bool has_user_info = false;
  std::string text;  // the whole address as it will be fetched
};
std::optional<Url> parse_url(std::string_view text);
// 127.0.0.0/8, ::1 and localhost.
bool is_loopback_host(std::string_view host);
// A numeric IPv4 or IPv6 address that is none of: unspecified, loopback,
// link-local, private (RFC 1918, unique local), shared (100.64/10),
// multicast, reserved or broadcast, the IPv4 forms inside IPv6 judged as
// IPv4. Anything that is not a numeric address is not public.
bool is_public_address(std::string_view ip);
// https, or http to a loopback host.
bool is_secure_or_loopback(const Url& url);

// An application/x-www-form-urlencoded query: "a=b&c=d+e".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// A body as text: decoded from the charset the Content-Type names
// (ISO-8859-1, windows-1252 and US-ASCII are known), else UTF-8; bytes
// that do not decode become U+FFFD.
std::string body_text(std::string_view body, std::optional<std::string_view> content_type);

// Connections kept open in the cache (tests).
std::size_t kept_connections();

// Test settings. The CA file replaces the system's trust store (a throwaway
// CA of a local stand-in); ONDRI_TEST_CA_FILE sets it for a whole process.
// The limit cap shortens every limit to at most that value (but the floor
// of a limit with a `slowest_rate`);
// ONDRI_TEST_HTTP_LIMIT_MS sets it for a whole process. The limit floor
// lengthens every limit a request has to at least that value, for a test of
// work that a loaded machine stretches past a limit the test is not about.
void set_ca_file_for_tests(std::optional<fs::Path> file);
void set_limit_cap_for_tests(std::optional<std::chrono::milliseconds> cap);
void set_limit_floor_for_tests(std::optional<std::chrono::milliseconds> floor);
// The limits a request really gets (after the test cap).
Limits effective_limits(const Limits& limits);

}  // namespace ondri::http
