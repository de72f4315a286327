#include "support/http/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#ifdef __linux__
#include <linux/sockios.h>  // SIOCOUTQ
#include <linux/tcp.h>      // the kernel's tcp_info, with its byte counters
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "support/cleanup/cleanup.hpp"
#include "support/settings/settings.hpp"
#include "support/sync/sync.hpp"
#include "support/text/text.hpp"

#ifndef ONDRI_PRODUCT_URL
#define ONDRI_PRODUCT_URL "https://ondri.app"
#endif

namespace ondri::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the transfer loop looks at the cancel flag and the stall clock
// while libcurl waits for the network.
constexpr milliseconds kPollInterval{50};
constexpr long kBufferSize = 128 * 1024;
constexpr std::uint64_t kSmallestReadBuffer = 4 * 1024;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The test settings in use: the process's, unless a test set its own.
struct TestSettings {
  sync::Mutex mutex;
  bool loaded = false;
  std::optional<fs::Path> ca_file ONDRI_GUARDED_BY(mutex);
  std::optional<milliseconds> limit_cap ONDRI_GUARDED_BY(mutex);
  std::optional<milliseconds> limit_floor ONDRI_GUARDED_BY(mutex);
};

TestSettings& test_settings() {
  static TestSettings s;
  sync::MutexLock lock(s.mutex);
  if (!s.loaded) {
    s.loaded = true;
    const auto process = ::ondri::settings::current();
    if (!process->test_ca_file.empty()) s.ca_file = fs::Path(process->test_ca_file);
    s.limit_cap = process->test_http_limit;
  }
  return s;
}

std::optional<fs::Path> ca_file() {
  auto& s = test_settings();
  sync::MutexLock lock(s.mutex);
  return s.ca_file;
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

std::string url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

struct ParsedUrl {
  UrlHandle handle;
  Url url;
};

std::optional<ParsedUrl> parse(std::string_view text) {
  global_init();
  // libcurl needs a terminated string; a NUL inside the text is refused.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  const std::string copy(text);
  if (curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) !=
      CURLUE_OK)
    return std::nullopt;
  ParsedUrl p;
  p.url.scheme = text::ascii_lower(url_part(u.get(), CURLUPART_SCHEME));
  p.url.host = text::ascii_lower(url_part(u.get(), CURLUPART_HOST));
  if (p.url.host.empty()) return std::nullopt;
  if (std::string port = url_part(u.get(), CURLUPART_PORT); !port.empty()) {
    const long v = std::strtol(port.c_str(), nullptr, 10);
    if (v > 0 && v <= 65535) p.url.port = static_cast<std::uint16_t>(v);
  }
  p.url.path = url_part(u.get(), CURLUPART_PATH);
  p.url.query = url_part(u.get(), CURLUPART_QUERY);
  p.url.has_user_info =
      !url_part(u.get(), CURLUPART_USER).empty() || !url_part(u.get(), CURLUPART_PASSWORD).empty();
  p.url.text = url_part(u.get(), CURLUPART_URL);
  p.handle = std::move(u);
  return p;
}

bool is_credential_header(std::string_view name) {
  for (std::string_view c :
       {"authorization", "apikey", "x-api-key", "cookie", "proxy-authorization"})
    if (text::iequals(name, c)) return true;
  return false;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return text::iequals(h.name, name); });
}

std::optional<std::string_view> first_header(const std::vector<Header>& headers,
                                             std::string_view name) {
  for (const auto& h : headers)
    if (text::iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos ||
         s.find('\0') != std::string_view::npos;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= ' ' || c >= 0x7f || c == ':') return false;
  return true;
}

bool is_redirect_status(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

std::string trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

std::string duration_text(milliseconds d) {
  if (d.count() == 1000) return "1 second";
  if (d.count() % 1000 == 0) return fmt::format("{} seconds", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

// The texts an error message must never carry: the address and its query
// (signed links hold their token there) and every header value.
std::string scrub(std::string message, const Request& request, const Url* url) {
  std::vector<std::string> secrets{request.url};
  if (url) {
    secrets.push_back(url->text);
    if (!url->query.empty()) secrets.push_back(url->query);
  }
  for (const auto& h : request.headers) secrets.push_back(h.value);
  for (const auto& s : secrets) {
    if (s.size() < 4) continue;
    for (std::size_t at = message.find(s); at != std::string::npos; at = message.find(s, at)) {
      message.replace(at, s.size(), "[redacted]");
      at += 10;
    }
  }
  return message;
}

Error::Kind kind_of(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return Error::Kind::connect;
    case CURLE_OPERATION_TIMEDOUT:
      return Error::Kind::timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
      return Error::Kind::tls;
    default:
      return Error::Kind::transport;
  }
}

// The answer's Content-Length: nullopt when it has none; an error when a
// value is not one plain decimal number, or two values differ ("1e3",
// "5, 6", "-1" would each make the body's end a guess).
std::expected<std::optional<std::uint64_t>, std::string> content_length_of(
    const std::vector<Header>& headers) {
  std::optional<std::uint64_t> length;
  for (const auto& h : headers) {
    if (!text::iequals(h.name, "content-length")) continue;
    std::string_view rest = h.value;
    do {
      const auto comma = rest.find(',');
      const std::string_view item = text::trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (item.empty() || item.size() > 19 ||
          !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::unexpected("The answer's Content-Length is not a valid number.");
      std::uint64_t v = 0;
      for (char c : item) v = v * 10 + static_cast<std::uint64_t>(c - '0');
      if (length && *length != v)
        return std::unexpected("The answer gives two different Content-Lengths.");
      length = v;
    } while (!rest.empty());
  }
  return length;
}

std::string head_too_large_text() {
  return fmt::format("The server's answer head is larger than {} KB.", kMaxHeadBytes / 1024);
}

std::string trailers_too_large_text() {
  return fmt::format("The server's answer trailers are larger than {} KB.", kMaxHeadBytes / 1024);
}

// A multi handle and what its connections call back into. A kept connection
// outlives the request that opened it, so its socket callbacks point here,
// never at a request's own state; this record goes only after
// curl_multi_cleanup has closed its connections.
struct Connections {
  CURLM* multi = nullptr;
  // The newest connection still open (each record keeps at most one).
  curl_socket_t socket = CURL_SOCKET_BAD;
  // The receive buffer a new connection gets (0: the system's, which grows
  // to megabytes): what the peer can push past the budget before the
  // transfer sees its count.
  int receive_buffer = 0;

  Connections() : multi(curl_multi_init()) {
    if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  ~Connections() {
    if (multi) curl_multi_cleanup(multi);
  }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;
};

// The records of kept connections not in use. Never destroyed: a cleanup at
// the process's exit would close TLS connections after the TLS library
// itself was torn down.
class ConnectionCache {
 public:
  std::unique_ptr<Connections> take() {
    sync::MutexLock lock(mutex_);
    if (idle_.empty()) return nullptr;
    auto c = std::move(idle_.back());
    idle_.pop_back();
    return c;
  }
  void give(std::unique_ptr<Connections> c) {
    if (c->socket == CURL_SOCKET_BAD) return;  // nothing left open to keep
    sync::MutexLock lock(mutex_);
    if (idle_.size() >= kMaxIdle) {
      lock.unlock();
      return;  // `c` closes its connection
    }
    idle_.push_back(std::move(c));
  }
  std::size_t open() {
    sync::MutexLock lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        idle_.begin(), idle_.end(), [](const auto& c) { return c->socket != CURL_SOCKET_BAD; }));
  }

 private:
  static constexpr std::size_t kMaxIdle = 8;
  sync::Mutex mutex_;
  std::vector<std::unique_ptr<Connections>> idle_ ONDRI_GUARDED_BY(mutex_);
};

ConnectionCache& connection_cache() {
  static auto* cache = new ConnectionCache;
  return *cache;
}

// What the hops of one request share: its start, and every byte it received.
struct Budget {
  Clock::time_point started = Clock::now();
  std::uint64_t received = 0;
  std::uint64_t wire_earlier_hops = 0;  // what the connections of finished hops received
  std::uint64_t wire_cap = 0;           // `wire_budget` of the request's body cap
  bool whole_body = true;               // fetch and download_to_file; not `stream`
  int hop = 0;
  std::string first_peer;  // "address:port" the first hop connected to
};

// One hop of a request in flight: what the callbacks share with the
// transfer loop.
struct Transfer {
  const Request* request = nullptr;
  const Sink* sink = nullptr;
  bool whole_body = true;  // the caller reads the body whole (not a stream's own sink)
  CURL* easy = nullptr;
  Connections* connections = nullptr;
  Budget* budget = nullptr;
  std::uint64_t body_length = 0;
  bool has_body = false;
  const BodySource* source = nullptr;
  std::string_view memory_body;  // PUT of a body in memory
  std::uint64_t read = 0;        // request body bytes given to curl
  bool body_sent = false;        // every body byte reached the connection
  // When the peer had every byte of the request (the start without a body):
  // the answer limit runs from there.
  std::optional<Clock::time_point> body_done_at;
  // When a cancel was first seen after the body was sent (its grace runs from there).
  std::optional<Clock::time_point> late_cancel_at;
  std::uint64_t received = 0;     // body bytes of this hop's answer
  std::size_t head_bytes = 0;     // every head of this hop, interim answers included
  std::size_t trailer_bytes = 0;  // the trailers after a chunked body
  Head head;
  bool head_delivered = false;
  std::vector<Header> block;  // header lines of the answer being read
  // The Location of a redirect to follow: the transfer ended at its head.
  std::optional<std::string> redirect_to;
  std::optional<Error> abort;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_up = 0;
  curl_off_t last_down = 0;
  std::uint64_t last_wire = 0;
  curl_socket_t wire_socket = CURL_SOCKET_BAD;
  std::uint64_t wire_base = 0;      // the socket's received count when this hop first saw it
  std::uint64_t wire_earlier = 0;   // received on an earlier socket of this hop
  std::uint64_t wire_received = 0;  // every byte this hop's connections received

  curl_socket_t socket() const { return connections->socket; }

  bool cancelled_by_flag() const {
    for (const auto* flag : {request->cancel, request->cancel_also})
      if (flag && flag->load(std::memory_order_relaxed)) return true;
    return false;
  }
  bool cancel_applies() {
    if (!cancelled_by_flag()) return false;
    if (request->cancel_scope == CancelScope::whole_request || !body_sent) return true;
    const auto now = Clock::now();
    if (!late_cancel_at) late_cancel_at = now;
    return now - *late_cancel_at >= request->answer_grace;
  }
  void touch() { last_activity = Clock::now(); }
  void mark_body_sent() { body_sent = true; }
  bool fail(Error::Kind kind, std::string message) {
    abort = Error{kind, std::move(message)};
    return false;
  }

  enum class Part : std::uint8_t { head, body, trailers };
  // Every byte the transfer receives passes here, whatever it belongs to,
  // so that every cap holds on every path.
  bool take(std::size_t len, Part part) {
    budget->received += len;
    touch();
    switch (part) {
      case Part::head:
        head_bytes += len;
        return head_bytes <= kMaxHeadBytes || fail(Error::Kind::transport, head_too_large_text());
      case Part::trailers:
        trailer_bytes += len;
        return trailer_bytes <= kMaxHeadBytes ||
               fail(Error::Kind::transport, trailers_too_large_text());
      case Part::body:
        if (len > request->max_body_bytes - std::min(received, request->max_body_bytes))
          return fail(Error::Kind::too_large, "The answer is larger than allowed.");
        received += len;
        if (request->progress)
          request->progress->received.store(received, std::memory_order_relaxed);
        return true;
    }
    return false;
  }

  bool deliver_head() {
    head_delivered = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    head.status = static_cast<int>(code);
    head.headers = std::move(block);
    block.clear();
    auto length = content_length_of(head.headers);
    if (!length) return fail(Error::Kind::transport, std::move(length.error()));
    // A chunked body ends where its chunks say, whatever a length claims.
    const bool chunked = !head.header("transfer-encoding").value_or("").empty();
    head.content_length = chunked ? std::nullopt : *length;
    // A caller that reads only the status, or the start of an error's text,
    // decides on a declared length itself.
    if (whole_body && head.content_length && *head.content_length > request->max_body_bytes)
      return fail(Error::Kind::too_large, "The answer is larger than allowed.");
    if (request->progress && head.content_length)
      request->progress->expected.store(*head.content_length, std::memory_order_relaxed);
    if (sink && sink->on_head) {
      if (auto r = sink->on_head(head); !r) return fail(Error::Kind::aborted, std::move(r.error()));
    }
    return true;
  }
};

// Also counts what the connection itself received during this hop, TLS
// and framing included: libcurl reads some bytes without handing them to
// any callback (the text after a chunk's size), and those count here.
void watch_the_wire(Transfer& t) {
#ifdef __linux__
  if (t.socket() == CURL_SOCKET_BAD) return;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(t.socket(), IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return;
  const std::uint64_t moved = info.tcpi_bytes_acked + info.tcpi_bytes_received;
  if (moved != t.last_wire) {
    t.last_wire = moved;
    t.touch();
  }
  if (t.wire_socket != t.socket()) {
    // A connection kept from an earlier request counts from here.
    t.wire_earlier = t.wire_received;
    t.wire_socket = t.socket();
    t.wire_base = info.tcpi_bytes_received;
  }
  t.wire_received = t.wire_earlier + (info.tcpi_bytes_received - t.wire_base);
#else
  (void)t;
#endif
}

// Ends the transfer once its connections received more than its budget.
bool within_wire_budget(Transfer& t) {
  watch_the_wire(t);
  if (t.budget->wire_earlier_hops + t.wire_received <= t.budget->wire_cap) return true;
  return t.fail(Error::Kind::too_large, "The answer is larger than allowed.");
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  if (!t->take(len, t->head_delivered ? Transfer::Part::trailers : Transfer::Part::head)) return 0;
  if (!within_wire_budget(*t)) return 0;
  if (t->head_delivered) return len;
  const std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    t->block.clear();
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code <= 199) return len;  // an interim answer
    if (t->request->redirects == Redirects::https_only &&
        is_redirect_status(static_cast<int>(code))) {
      if (auto location = first_header(t->block, "location")) {
        // Followed by the next hop; this answer's body is never read.
        t->redirect_to = std::string(*location);
        return 0;
      }
    }
    return t->deliver_head() ? len : 0;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return len;
  t->block.push_back(
      Header{std::string(line.substr(0, colon)), trim_blanks(line.substr(colon + 1))});
  return len;
}

std::string peer_text(std::string_view ip, int port) {
  return ip.find(':') != std::string_view::npos ? fmt::format("[{}]:{}", ip, port)
                                                : fmt::format("{}:{}", ip, port);
}

bool is_test_redirect_peer(std::string_view peer) {
  const std::string listed = ::ondri::settings::current()->test_redirect_peers;
  std::string_view rest = listed;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    if (text::trim(rest.substr(0, comma)) == peer) return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

// Called once the connection of a hop is made (or taken from the cache),
// before anything is sent on it: the address actually connected, whatever
// a name resolved to, is what a redirect's hop is judged by.
int on_connected(void* user, char* primary_ip, char*, int primary_port, int) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view ip = primary_ip ? primary_ip : "";
  const std::string peer = peer_text(ip, primary_port);
  if (t->budget->hop == 0) {
    t->budget->first_peer = peer;
    return CURL_PREREQFUNC_OK;
  }
  if (t->request->redirects == Redirects::none || is_public_address(ip) ||
      peer == t->budget->first_peer || is_test_redirect_peer(peer))
    return CURL_PREREQFUNC_OK;
  t->fail(Error::Kind::transport,
          "The server redirected to a local or private network address, which is refused.");
  return CURL_PREREQFUNC_ABORT;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  if (t->cancel_applies()) return t->fail(Error::Kind::cancelled, "The request was cancelled.");
  if (!t->head_delivered && !t->deliver_head()) return 0;
  if (!t->take(len, Transfer::Part::body)) return 0;
  if (!within_wire_budget(*t)) return 0;
  if (t->sink && t->sink->on_data) {
    if (auto r = t->sink->on_data(std::string_view(data, len)); !r)
      return t->fail(Error::Kind::aborted, std::move(r.error()));
  }
  return len;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel_applies()) {
    t->abort = Error{Error::Kind::cancelled, "The request was cancelled."};
    return CURL_READFUNC_ABORT;
  }
  const std::uint64_t left = t->body_length - t->read;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size * n, left));
  if (want == 0) return 0;
  std::size_t got = 0;
  if (t->source) {
    auto r = t->source->read(std::span<char>(buffer, want));
    if (!r) {
      t->abort = Error{Error::Kind::aborted, std::move(r.error())};
      return CURL_READFUNC_ABORT;
    }
    got = std::min(*r, want);
    if (got == 0) {
      t->abort = Error{Error::Kind::aborted, "The request body ended before its declared length."};
      return CURL_READFUNC_ABORT;
    }
  } else {
    got = want;
    std::copy_n(t->memory_body.data() + t->read, got, buffer);
  }
  t->read += got;
  t->touch();
  return got;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  if (up != t->last_up || down != t->last_down) {
    t->last_up = up;
    t->last_down = down;
    t->touch();
  }
  if (t->has_body && static_cast<std::uint64_t>(up) >= t->body_length) t->mark_body_sent();
  if (t->request->progress)
    t->request->progress->sent.store(static_cast<std::uint64_t>(up), std::memory_order_relaxed);
  // Bytes libcurl reads and drops (a chunk's extension) reach no other callback.
  return within_wire_budget(*t) ? 0 : 1;
}

// Bytes the peer acknowledged or sent on the connection count as moving too:
// once a body is in the socket's buffers, the sending side sees no progress
// of its own while the peer is still taking it in.
// Bytes the connection still holds for the peer (not sent, or not yet
// acknowledged); 0 when it cannot tell.
std::uint64_t bytes_in_flight(const Transfer& t) {
#ifdef __linux__
  int queued = 0;
  if (t.socket() != CURL_SOCKET_BAD && ::ioctl(t.socket(), SIOCOUTQ, &queued) == 0 && queued > 0)
    return static_cast<std::uint64_t>(queued);
#else
  (void)t;
#endif
  return 0;
}

// The body is done once libcurl has handed over its last byte and the peer
// has taken in everything: on a slow line a large body waits in the
// connection's buffers long after libcurl is finished with it.
void watch_the_body(Transfer& t) {
  if (t.body_done_at || !t.body_sent) return;
  if (bytes_in_flight(t) == 0) t.body_done_at = Clock::now();
}

int on_socket_made(void* user, curl_socket_t fd, curlsocktype purpose) {
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  auto* c = static_cast<Connections*>(user);
  c->socket = fd;
  if (c->receive_buffer > 0)
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &c->receive_buffer, sizeof c->receive_buffer);
  return CURL_SOCKOPT_OK;
}

// A sixteenth of the budget (the system doubles it): what a peer can push
// unasked, into the buffer of each hop's connection, stays well inside the
// budget over every hop a request may follow. A large budget keeps the
// system's own, growing buffer.
int receive_buffer_for(std::uint64_t wire_cap) {
  constexpr std::uint64_t kSmallest = 32 * 1024;
  constexpr std::uint64_t kLargest = 4u << 20;
  const std::uint64_t part = wire_cap / 16;
  if (part >= kLargest) return 0;
  return static_cast<int>(std::max(part, kSmallest));
}

int on_socket_closed(void* user, curl_socket_t fd) {
  auto* c = static_cast<Connections*>(user);
  if (c->socket == fd) c->socket = CURL_SOCKET_BAD;
  return ::close(fd);
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

Error invalid(std::string message) {
  return Error{Error::Kind::invalid_request, std::move(message)};
}

// ---- perform: validate, configure, drive; follow redirects hop by hop ----

// The request's own faults, found before anything reaches the network.
std::optional<Error> request_fault(const Request& request, const Url& url) {
  if (!is_secure_or_loopback(url)) return invalid("Only https addresses are allowed.");
  if (request.max_body_bytes > kLargestBodyCap)
    return invalid("The request allows a larger answer than the program ever reads.");
  if (url.has_user_info) return invalid("An address with a user name or password is refused.");
  for (const auto& h : request.headers) {
    if (!valid_header_name(h.name) || has_line_break(h.value))
      return invalid("A request header is not valid.");
    if (request.redirects != Redirects::none && is_credential_header(h.name))
      return invalid("A request that carries credentials does not follow redirects.");
  }
  if (request.redirects != Redirects::none && !std::holds_alternative<std::monostate>(request.body))
    return invalid("A request with a body does not follow redirects.");
  const auto* source = std::get_if<BodySource>(&request.body);
  if (source && !source->read) return invalid("The request body has no source.");
  return std::nullopt;
}

// What the transfer's callbacks read of the request.
void bind(Transfer& t, const Request& request, const Sink* sink, CURL* easy,
          Connections& connections, Budget& budget) {
  t.request = &request;
  t.sink = sink;
  t.easy = easy;
  t.connections = &connections;
  t.budget = &budget;
  t.whole_body = budget.whole_body;
  if (const auto* source = std::get_if<BodySource>(&request.body)) {
    t.source = source;
    t.has_body = true;
    t.body_length = source->length;
  } else if (const auto* memory = std::get_if<std::string>(&request.body)) {
    t.has_body = true;
    t.body_length = memory->size();
    t.memory_body = *memory;
  }
}

// The texts libcurl keeps pointers to for as long as the transfer runs.
struct EasyTexts {
  std::optional<fs::Path> ca;
  std::string agent;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
};

// Headers in the caller's order; curl's own Accept, Expect and form
// Content-Type are switched off unless the caller gives them.
curl_slist* header_list(const Request& request, bool has_body) {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    if (curl_slist* longer = curl_slist_append(list, line.c_str())) list = longer;
  };
  for (const auto& h : request.headers)
    append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  if (!has_header(request.headers, "accept")) append("Accept:");
  if (!has_header(request.headers, "expect")) append("Expect:");
  if (has_body && !has_header(request.headers, "content-type")) append("Content-Type:");
  return list;
}

void set_method(CURL* c, const Request& request, const Transfer& t) {
  const auto length = static_cast<curl_off_t>(t.body_length);
  const auto* memory = std::get_if<std::string>(&request.body);
  switch (request.method) {
    case Method::get:
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      break;
    case Method::post:
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, length);
      if (memory)
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, memory->data());
      else if (t.source)
        curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
      else
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
      break;
    case Method::put:
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, length);
      curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
      break;
    case Method::del:
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
      if (t.has_body) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, length);
        if (memory)
          curl_easy_setopt(c, CURLOPT_POSTFIELDS, memory->data());
        else
          curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
      }
      break;
  }
}

void set_callbacks(CURL* c, Transfer& t) {
  curl_easy_setopt(c, CURLOPT_READDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  // A connection may outlive this transfer (kept for the next request): what
  // it calls back into is the record of the connections, not the transfer.
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, on_socket_made);
  curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, t.connections);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, on_socket_closed);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, t.connections);
}

// Every option of the transfer; what the handle points at is kept in `texts`.
void configure(CURL* c, const Request& request, const ParsedUrl& parsed, Transfer& t,
               const Limits& limits, char* errors, EasyTexts& texts) {
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_CURLU, parsed.handle.get());
  const bool plain = parsed.url.scheme == "http";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
  // Redirects are followed hop by hop in `perform`, never by libcurl.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // libcurl reads up to a hundred buffers in one go before any callback of
  // ours runs: a small budget reads in small pieces, so that one go cannot
  // carry a peer far past it.
  const auto read_buffer = static_cast<long>(std::clamp<std::uint64_t>(
      t.budget->wire_cap / 256, kSmallestReadBuffer, static_cast<std::uint64_t>(kBufferSize)));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, read_buffer);
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kBufferSize);
  if (!request.keep_connection) curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  texts.ca = ca_file();
  if (texts.ca) curl_easy_setopt(c, CURLOPT_CAINFO, texts.ca->c_str());
  texts.agent = user_agent();
  if (request.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, texts.agent.c_str());
  if (limits.connect)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect->count()));
  texts.headers.reset(header_list(request, t.has_body));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, texts.headers.get());
  set_method(c, request, t);
  set_callbacks(c, t);
}

std::string rate_text(std::uint64_t bytes_per_second) {
  if (bytes_per_second >= 1024 && bytes_per_second % 1024 == 0)
    return fmt::format("{} KB", bytes_per_second / 1024);
  return fmt::format("{} bytes", bytes_per_second);
}

// The limits libcurl does not keep itself: the whole request's (over every
// hop, growing with the bytes moved when a rate is given), the answer limit
// once the peer has the whole request, the stall limit before. An error ends
// the transfer; otherwise `wait` is shortened to the next moment a limit can
// run out.
std::optional<Error> check_limits(Transfer& t, const Limits& limits, milliseconds& wait) {
  if (limits.total) {
    milliseconds allowed = *limits.total;
    const std::uint64_t rate = limits.slowest_rate.value_or(0);
    if (rate > 0) {
      const std::uint64_t moved = t.budget->received + static_cast<std::uint64_t>(t.last_up);
      allowed += milliseconds(static_cast<milliseconds::rep>(
          std::min<std::uint64_t>(moved / rate, std::uint64_t{1} << 40) * 1000 +
          moved % rate * 1000 / rate));
    }
    const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - t.budget->started);
    if (elapsed >= allowed)
      return Error{Error::Kind::timeout,
                   rate > 0 ? fmt::format("The transfer timed out: after its first {} it did not "
                                          "keep up {} a second.",
                                          duration_text(*limits.total), rate_text(rate))
                            : fmt::format("The request timed out: it did not finish within {}.",
                                          duration_text(*limits.total))};
    wait = std::min(wait, allowed - elapsed + milliseconds(1));
  }
  if (!within_wire_budget(t)) return std::move(t.abort);
  if (limits.answer) watch_the_body(t);
  if (limits.answer && t.body_done_at) {
    const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - *t.body_done_at);
    if (waited >= *limits.answer)
      return Error{Error::Kind::timeout,
                   fmt::format("The server did not answer within {} of the request.",
                               duration_text(*limits.answer))};
    wait = std::min(wait, *limits.answer - waited + milliseconds(1));
  }
  // Once the peer has the whole request, the answer limit alone bounds the rest.
  if (limits.stall && !(limits.answer && t.body_done_at)) {
    const auto idle = std::chrono::duration_cast<milliseconds>(Clock::now() - t.last_activity);
    if (idle >= *limits.stall)
      return Error{Error::Kind::timeout,
                   fmt::format("The connection stalled: no data moved for {}.",
                               duration_text(*limits.stall))};
    wait = std::min(wait, *limits.stall - idle + milliseconds(1));
  }
  return std::nullopt;
}

// Runs the transfer until libcurl is done with it or `t.abort` is set;
// libcurl's outcome when it finished.
std::optional<CURLcode> drive(CURLM* multi, CURL* c, Transfer& t, const Limits& limits) {
  if (!t.has_body) t.body_done_at = Clock::now();
  bool connected = false;
  std::optional<CURLcode> outcome;
  for (;;) {
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      t.abort = Error{Error::Kind::transport, curl_multi_strerror(mc)};
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
      if (msg->msg == CURLMSG_DONE) outcome = msg->data.result;
    if (outcome || t.abort || running == 0) break;
    if (!connected) {
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      if (pretransfer > 0) {
        connected = true;
        t.touch();
      }
    }
    if (t.cancel_applies()) {
      t.abort = Error{Error::Kind::cancelled, "The request was cancelled."};
      break;
    }
    auto wait = kPollInterval;
    if (auto over = check_limits(t, limits, wait)) {
      t.abort = std::move(over);
      break;
    }
    curl_multi_poll(multi, nullptr, 0,
                    static_cast<int>(std::max<milliseconds::rep>(wait.count(), 1)), nullptr);
  }
  return outcome;
}

// The answer's head (a redirect's, when `t.redirect_to` is set), or the
// error that ended the transfer with its texts scrubbed of the request's
// credentials.
Result<Head> outcome_of(Transfer& t, std::optional<CURLcode> outcome, const char* errors,
                        const Request& request, const Url& url) {
  auto aborted = [&]() -> Result<Head> {
    Error e = std::move(*t.abort);
    e.message = scrub(std::move(e.message), request, &url);
    return std::unexpected(std::move(e));
  };
  if (t.abort) return aborted();
  if (t.redirect_to) {
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    Head h;
    h.status = static_cast<int>(code);
    return h;
  }
  const CURLcode rc = outcome.value_or(CURLE_OK);
  // libcurl keeps one header line to 100 KB and says "Out of memory" of a
  // longer one.
  if (rc == CURLE_OUT_OF_MEMORY && !t.head_delivered)
    return std::unexpected(Error{Error::Kind::transport, head_too_large_text()});
  if (rc != CURLE_OK) {
    std::string message = errors[0] ? std::string(errors) : std::string(curl_easy_strerror(rc));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
      message.pop_back();
    return std::unexpected(Error{kind_of(rc), scrub(std::move(message), request, &url)});
  }
  if (!t.head_delivered && !t.deliver_head()) return aborted();
  return std::move(t.head);
}

// One hop: the request sent to `parsed`, its answer read (a redirect's only
// up to its head, its Location then in `redirect`).
Result<Head> run_hop(const Request& request, const Sink* sink, const ParsedUrl& parsed,
                     const Limits& limits, Budget& budget, std::optional<std::string>& redirect) {
  std::unique_ptr<Connections> connections;
  if (request.keep_connection) connections = connection_cache().take();
  if (!connections) connections = std::make_unique<Connections>();
  connections->receive_buffer = receive_buffer_for(budget.wire_cap);
  // Made before the easy handle, so that they outlive it.
  Transfer t;
  char errors[CURL_ERROR_SIZE] = {};
  EasyTexts texts;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy || !connections->multi)
    return std::unexpected(invalid("The network library could not start."));
  bind(t, request, sink, easy.get(), *connections, budget);
  configure(easy.get(), request, parsed, t, limits, errors, texts);
  if (curl_multi_add_handle(connections->multi, easy.get()) != CURLM_OK)
    return std::unexpected(invalid("The network library could not start."));
  const auto outcome = drive(connections->multi, easy.get(), t, limits);
  curl_multi_remove_handle(connections->multi, easy.get());
  watch_the_wire(t);
  budget.wire_earlier_hops += t.wire_received;
  auto result = outcome_of(t, outcome, errors, request, parsed.url);
  redirect = std::move(t.redirect_to);
  easy.reset();
  if (request.keep_connection && result && !redirect)
    connection_cache().give(std::move(connections));
  return result;
}

// Where a redirect leads: its Location read against the address that
// answered it, refused unless it is https without user-info.
Result<ParsedUrl> redirect_target(const ParsedUrl& from, const std::string& location) {
  auto refuse = [](std::string message) {
    return std::unexpected(Error{Error::Kind::transport, std::move(message)});
  };
  UrlHandle u(curl_url_dup(from.handle.get()));
  if (!u || location.find('\0') != std::string::npos ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) !=
          CURLUE_OK)
    return refuse("The server redirected to an address that is not valid.");
  auto target = parse(url_part(u.get(), CURLUPART_URL));
  if (!target) return refuse("The server redirected to an address that is not valid.");
  if (target->url.has_user_info)
    return refuse("The server redirected to an address with a user name or password.");
  if (target->url.scheme != "https")
    return refuse("The server redirected to an address that is not https.");
  return std::move(*target);
}

Result<Head> perform(const Request& request, const Sink* sink, bool whole_body) {
  global_init();
  auto parsed = parse(request.url);
  if (!parsed) return std::unexpected(invalid("The address is not a valid URL."));
  if (auto fault = request_fault(request, parsed->url)) return std::unexpected(std::move(*fault));
  const Limits limits = effective_limits(request.limits);
  Budget budget;
  budget.wire_cap = wire_budget(request.max_body_bytes);
  budget.whole_body = whole_body;
  for (int hop = 0;; ++hop) {
    budget.hop = hop;
    std::optional<std::string> location;
    auto head = run_hop(request, sink, *parsed, limits, budget, location);
    if (!head || !location) return head;
    if (hop == kMaxRedirects)
      return std::unexpected(
          Error{Error::Kind::transport,
                fmt::format("The server redirected more than {} times.", kMaxRedirects)});
    auto next = redirect_target(*parsed, *location);
    if (!next) {
      next.error().message = scrub(std::move(next.error().message), request, &parsed->url);
      return std::unexpected(std::move(next.error()));
    }
    parsed = std::move(*next);
  }
}

// windows-1252's 0x80 to 0x9F; 0 where the code page leaves a hole.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::uint64_t wire_budget(std::uint64_t max_body_bytes) {
  // A body's TLS records and chunk sizes add well under a sixteenth; beside
  // them the heads of every hop, the trailers and the handshakes.
  constexpr std::uint64_t kFixed = (kMaxRedirects + 2) * kMaxHeadBytes + (256u << 10);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t body = std::min(max_body_bytes, (kMax - kFixed) / 2);
  return body + body / 16 + kFixed;
}

std::optional<std::string_view> Head::header(std::string_view name) const {
  return first_header(headers, name);
}

Result<Head> stream(const Request& request, const Sink& sink) {
  return perform(request, &sink, false);
}

std::size_t kept_connections() { return connection_cache().open(); }

Result<Response> fetch(const Request& request) {
  Response response;
  Sink sink;
  sink.on_data = [&](std::string_view piece) -> std::expected<void, std::string> {
    response.body.append(piece);
    return {};
  };
  auto head = perform(request, &sink, true);
  if (!head) return std::unexpected(std::move(head.error()));
  response.head = std::move(*head);
  return response;
}

Result<FileTransfer> download_to_file(const Request& request, const fs::Path& partial,
                                      const Sink& sink) {
  // Pieces arrive as TLS records (16 KiB); they reach the file in batches.
  constexpr std::size_t kWriteBatch = 1 << 20;
  std::optional<fs::WriteFile> file;
  std::optional<Error> file_error;
  std::string pending;
  std::uint64_t bytes = 0;
  auto write_pending = [&]() -> bool {
    if (pending.empty()) return true;
    if (auto w = file->write(pending); !w) {
      file_error = Error{Error::Kind::file, fs::error_text(w.error())};
      return false;
    }
    pending.clear();
    return true;
  };
  Sink inner;
  inner.on_head = [&](const Head& head) -> std::expected<void, std::string> {
    if (sink.on_head) {
      if (auto r = sink.on_head(head); !r) return r;
    } else if (!head.success()) {
      return std::unexpected(status_text(head.status));
    }
    auto created = fs::WriteFile::create(partial);
    if (!created) {
      file_error = Error{Error::Kind::file, fs::error_text(created.error())};
      return std::unexpected(file_error->message);
    }
    file.emplace(std::move(*created));
    pending.reserve(kWriteBatch);
    return {};
  };
  inner.on_data = [&](std::string_view piece) -> std::expected<void, std::string> {
    pending.append(piece);
    if (pending.size() >= kWriteBatch && !write_pending())
      return std::unexpected(file_error->message);
    bytes += piece.size();
    if (sink.on_data) return sink.on_data(piece);
    return {};
  };
  auto head = perform(request, &inner, true);
  // The file made for the answer goes again on every failure.
  Cleanup remove_partial([&] {
    if (!file) return;
    (void)file->close();
    (void)fs::remove_file(partial);
  });
  if (head && file && !write_pending()) head = std::unexpected(*file_error);
  if (!head) {
    if (file_error) return std::unexpected(std::move(*file_error));
    return std::unexpected(std::move(head.error()));
  }
  if (!file) {
    // The head arrived at the very end (an empty body): the file is made now.
    auto created = fs::WriteFile::create(partial);
    if (!created) return std::unexpected(Error{Error::Kind::file, fs::error_text(created.error())});
    file.emplace(std::move(*created));
  }
  if (auto closed = file->close(); !closed)
    return std::unexpected(Error{Error::Kind::file, fs::error_text(closed.error())});
  remove_partial.cancel();
  return FileTransfer{std::move(*head), bytes};
}

namespace {

struct ReasonPhrase {
  int status;
  std::string_view phrase;
};

// The registered codes' phrases, by code.
constexpr ReasonPhrase kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

static_assert(std::is_sorted(std::begin(kReasonPhrases), std::end(kReasonPhrases),
                             [](const ReasonPhrase& a, const ReasonPhrase& b) {
                               return a.status < b.status;
                             }));

}  // namespace

std::optional<std::string_view> reason_phrase(int status) {
  const auto* end = std::end(kReasonPhrases);
  const auto* it = std::lower_bound(std::begin(kReasonPhrases), end, status,
                                    [](const ReasonPhrase& r, int s) { return r.status < s; });
  if (it == end || it->status != status) return std::nullopt;
  return it->phrase;
}

std::string status_text(int status) {
  const auto phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase ? *phrase : std::string_view("<unknown status code>"));
}

std::string product_web_address() {
  if (auto url = ::ondri::settings::current()->product_url; !url.empty()) return url;
  return ONDRI_PRODUCT_URL;
}

std::string user_agent() { return "Ondri-Desktop/0.1 (+" + product_web_address() + ")"; }

std::optional<Url> parse_url(std::string_view text) {
  auto p = parse(text);
  if (!p) return std::nullopt;
  return std::move(p->url);
}

bool is_loopback_host(std::string_view host) {
  if (text::iequals(host, "localhost") || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8 written as a dotted quad (libcurl's parse normalises other forms).
  if (!host.starts_with("127.")) return false;
  int parts = 2;  // "127" and the first part after it
  int digits = 0;
  for (char c : host.substr(4)) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 4 && digits > 0;
}

bool is_public_address(std::string_view ip) {
  if (ip.size() >= 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
  const std::string text(ip);
  auto v4_public = [](const unsigned char* a) {
    const unsigned b0 = a[0], b1 = a[1], b2 = a[2];
    if (b0 == 0 || b0 == 10 || b0 == 127 || b0 >= 224)
      return false;                                    // this, private, loop, multicast/reserved
    if (b0 == 169 && b1 == 254) return false;          // link-local
    if (b0 == 172 && (b1 & 0xF0) == 16) return false;  // private
    if (b0 == 192 && b1 == 168) return false;          // private
    if (b0 == 100 && (b1 & 0xC0) == 64) return false;  // shared (carrier NAT)
    if (b0 == 192 && b1 == 0 && (b2 == 0 || b2 == 2)) return false;  // protocol, documentation
    if (b0 == 198 && (b1 & 0xFE) == 18) return false;                // benchmarking
    if (b0 == 198 && b1 == 51 && b2 == 100) return false;            // documentation
    if (b0 == 203 && b1 == 0 && b2 == 113) return false;             // documentation
    return true;
  };
  unsigned char a[16];
  if (inet_pton(AF_INET, text.c_str(), a) == 1) return v4_public(a);
  if (inet_pton(AF_INET6, text.c_str(), a) != 1) return false;
  static constexpr unsigned char kZero[12] = {};
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static constexpr unsigned char kNat64[12] = {0, 0x64, 0xFF, 0x9B};
  // ::, ::1 and the IPv4-compatible forms; IPv4-mapped and NAT64 as their IPv4.
  if (std::equal(a, a + 12, kZero)) return false;
  if (std::equal(a, a + 12, kMapped) || std::equal(a, a + 12, kNat64)) return v4_public(a + 12);
  if (a[0] == 0xFF) return false;                           // multicast
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return false;  // link-local
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return false;  // site-local (deprecated)
  if ((a[0] & 0xFE) == 0xFC) return false;                  // unique local
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0D && a[3] == 0xB8) return false;  // documentation
  if (a[0] == 0x20 && a[1] == 0x02) return v4_public(a + 2);  // 6to4 carries an IPv4
  return true;
}

bool is_secure_or_loopback(const Url& url) {
  return url.scheme == "https" || (url.scheme == "http" && is_loopback_host(url.host));
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto encode = [](std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.' || c == '_' || c == '*') {
        out.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out += fmt::format("%{:02X}", c);
      }
    }
    return out;
  };
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += encode(k);
    out.push_back('=');
    out += encode(v);
  }
  return out;
}

std::string body_text(std::string_view body, std::optional<std::string_view> content_type) {
  std::string charset;
  if (content_type) {
    std::string_view ct = *content_type;
    for (std::size_t at = ct.find(';'); at != std::string_view::npos; at = ct.find(';', at + 1)) {
      std::string_view param = text::trim(ct.substr(at + 1, ct.find(';', at + 1) - at - 1));
      if (text::istarts_with(param, "charset=")) {
        param.remove_prefix(8);
        if (param.size() >= 2 && param.front() == '"' && param.back() == '"')
          param = param.substr(1, param.size() - 2);
        charset = text::ascii_lower(text::trim(param));
        break;
      }
    }
  }
  const bool latin1 = charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1";
  const bool cp1252 = charset == "windows-1252" || charset == "cp1252";
  const bool ascii = charset == "us-ascii" || charset == "ascii";
  if (!latin1 && !cp1252 && !ascii) return text::lossy_utf8(body);
  std::string out;
  out.reserve(body.size());
  for (unsigned char c : body) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (ascii) {
      text::append_utf8(out, 0xFFFD);
    } else if (cp1252 && c < 0xA0) {
      const char32_t cp = kCp1252High[c - 0x80];
      text::append_utf8(out, cp ? cp : 0xFFFD);
    } else {
      text::append_utf8(out, c);
    }
  }
  return out;
}

void set_ca_file_for_tests(std::optional<fs::Path> file) {
  auto& s = test_settings();
  sync::MutexLock lock(s.mutex);
  s.ca_file = std::move(file);
}

void set_limit_cap_for_tests(std::optional<milliseconds> cap) {
  auto& s = test_settings();
  sync::MutexLock lock(s.mutex);
  s.limit_cap = cap;
}

void set_limit_floor_for_tests(std::optional<milliseconds> floor) {
  auto& s = test_settings();
  sync::MutexLock lock(s.mutex);
  s.limit_floor = floor;
}

Limits effective_limits(const Limits& limits) {
  auto& s = test_settings();
  std::optional<milliseconds> cap, floor;
  {
    sync::MutexLock lock(s.mutex);
    cap = s.limit_cap;
    floor = s.limit_floor;
  }
  Limits out = limits;
  // The cap leaves alone the overall limit of a transfer whose limit grows
  // with the bytes moved: that limit ends only a transfer that falls below its
  // rate, which a test sets up itself.
  for (auto* l : {&out.connect, &out.total, &out.stall, &out.answer}) {
    if (*l && floor) *l = std::max(**l, *floor);
    if (*l && cap && !(l == &out.total && out.slowest_rate)) *l = std::min(**l, *cap);
  }
  return out;
}

}  // namespace ondri::http
