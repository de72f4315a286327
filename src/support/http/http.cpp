#include "support/http/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#ifdef __linux__
#include <linux/sockios.h>  // SIOCOUTQ
#include <linux/tcp.h>      // the kernel's tcp_info, with its byte counters
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "support/cleanup/cleanup.hpp"
#include "support/settings/settings.hpp"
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
constexpr long kMaxRedirects = 5;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The test settings in use: the process's, unless a test set its own.
struct TestSettings {
  std::mutex mutex;
  bool loaded = false;
  std::optional<fs::Path> ca_file;          // guarded by mutex
  std::optional<milliseconds> limit_cap;    // guarded by mutex
  std::optional<milliseconds> limit_floor;  // guarded by mutex
};

TestSettings& test_settings() {
  static TestSettings s;
  std::lock_guard lock(s.mutex);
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
  std::lock_guard lock(s.mutex);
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

// One request in flight: what the callbacks share with the transfer loop.
struct Transfer {
  const Request* request = nullptr;
  const Sink* sink = nullptr;
  CURL* easy = nullptr;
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
  std::uint64_t received = 0;
  std::size_t head_bytes = 0;  // header bytes of the answer being read
  Head head;
  bool head_delivered = false;
  std::vector<Header> block;  // header lines of the answer being read
  std::optional<Error> abort;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_up = 0;
  curl_off_t last_down = 0;
  std::uint64_t last_wire = 0;
  // The connection's socket, as libcurl made it (its own lookup names only a
  // finished transfer's).
  curl_socket_t socket = CURL_SOCKET_BAD;

  bool cancel_applies() {
    const auto* flag = request->cancel;
    if (!flag || !flag->load(std::memory_order_relaxed)) return false;
    if (request->cancel_scope == CancelScope::whole_request || !body_sent) return true;
    const auto now = Clock::now();
    if (!late_cancel_at) late_cancel_at = now;
    return now - *late_cancel_at >= request->answer_grace;
  }
  void touch() { last_activity = Clock::now(); }
  void mark_body_sent() { body_sent = true; }

  bool deliver_head() {
    head_delivered = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    head.status = static_cast<int>(code);
    head.headers = std::move(block);
    block.clear();
    auto length = content_length_of(head.headers);
    if (!length) {
      abort = Error{Error::Kind::transport, std::move(length.error())};
      return false;
    }
    // A chunked body ends where its chunks say, whatever a length claims.
    const bool chunked = !head.header("transfer-encoding").value_or("").empty();
    head.content_length = chunked ? std::nullopt : *length;
    if (head.content_length && *head.content_length > request->max_body_bytes) {
      abort = Error{Error::Kind::too_large, "The answer is larger than allowed."};
      return false;
    }
    if (request->progress && head.content_length)
      request->progress->expected.store(*head.content_length, std::memory_order_relaxed);
    if (sink && sink->on_head) {
      if (auto r = sink->on_head(head); !r) {
        abort = Error{Error::Kind::aborted, std::move(r.error())};
        return false;
      }
    }
    return true;
  }

  // A redirect that libcurl is about to follow: refused when its target
  // carries a user name or password (libcurl would send them as Basic
  // authentication to whichever host the server named).
  bool redirect_allowed() {
    char* current = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
    const auto location = first_header(block, "location");
    if (!current || !location) return true;
    UrlHandle u(curl_url());
    const std::string target(*location);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_URL, target.c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) !=
            CURLUE_OK)
      return true;  // libcurl refuses it itself
    if (url_part(u.get(), CURLUPART_USER).empty() && url_part(u.get(), CURLUPART_PASSWORD).empty())
      return true;
    abort = Error{Error::Kind::transport,
                  "The server redirected to an address with a user name or password."};
    return false;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  t->touch();
  if (t->head_delivered) return len;  // trailers
  const std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    t->block.clear();
    t->head_bytes = len;
    return len;
  }
  t->head_bytes += len;
  if (t->head_bytes > kMaxHeadBytes) {
    t->abort = Error{Error::Kind::transport, head_too_large_text()};
    return 0;
  }
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code <= 199) return len;  // an interim answer
    if (t->request->redirects == Redirects::https_only &&
        is_redirect_status(static_cast<int>(code)) && has_header(t->block, "location"))
      return t->redirect_allowed() ? len : 0;  // libcurl follows it
    return t->deliver_head() ? len : 0;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return len;
  t->block.push_back(
      Header{std::string(line.substr(0, colon)), trim_blanks(line.substr(colon + 1))});
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  t->touch();
  if (t->cancel_applies()) {
    t->abort = Error{Error::Kind::cancelled, "The request was cancelled."};
    return 0;
  }
  if (!t->head_delivered && !t->deliver_head()) return 0;
  if (len > t->request->max_body_bytes - std::min(t->received, t->request->max_body_bytes)) {
    t->abort = Error{Error::Kind::too_large, "The answer is larger than allowed."};
    return 0;
  }
  t->received += len;
  if (t->request->progress)
    t->request->progress->received.store(t->received, std::memory_order_relaxed);
  if (t->sink && t->sink->on_data) {
    if (auto r = t->sink->on_data(std::string_view(data, len)); !r) {
      t->abort = Error{Error::Kind::aborted, std::move(r.error())};
      return 0;
    }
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
  return 0;
}

// Bytes the peer acknowledged or sent on the connection count as moving too:
// once a body is in the socket's buffers, the sending side sees no progress
// of its own while the peer is still taking it in.
// Bytes the connection still holds for the peer (not sent, or not yet
// acknowledged); 0 when it cannot tell.
std::uint64_t bytes_in_flight(const Transfer& t) {
#ifdef __linux__
  int queued = 0;
  if (t.socket != CURL_SOCKET_BAD && ::ioctl(t.socket, SIOCOUTQ, &queued) == 0 && queued > 0)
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

void watch_the_wire(Transfer& t) {
#ifdef __linux__
  if (t.socket == CURL_SOCKET_BAD) return;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(t.socket, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return;
  const std::uint64_t moved = info.tcpi_bytes_acked + info.tcpi_bytes_received;
  if (moved != t.last_wire) {
    t.last_wire = moved;
    t.touch();
  }
#else
  (void)t;
#endif
}

int on_socket_made(void* user, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Transfer*>(user)->socket = fd;
  return CURL_SOCKOPT_OK;
}

int on_socket_closed(void* user, curl_socket_t fd) {
  auto* t = static_cast<Transfer*>(user);
  if (t->socket == fd) t->socket = CURL_SOCKET_BAD;
  return ::close(fd);
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

Error invalid(std::string message) {
  return Error{Error::Kind::invalid_request, std::move(message)};
}

// ---- perform: validate, configure, drive ----

// The request's own faults, found before anything reaches the network.
std::optional<Error> request_fault(const Request& request, const Url& url) {
  if (!is_secure_or_loopback(url)) return invalid("Only https addresses are allowed.");
  if (url.has_user_info) return invalid("An address with a user name or password is refused.");
  for (const auto& h : request.headers) {
    if (!valid_header_name(h.name) || has_line_break(h.value))
      return invalid("A request header is not valid.");
    if (request.redirects != Redirects::none && is_credential_header(h.name))
      return invalid("A request that carries credentials does not follow redirects.");
  }
  const auto* source = std::get_if<BodySource>(&request.body);
  if (source && !source->read) return invalid("The request body has no source.");
  return std::nullopt;
}

// What the transfer's callbacks read of the request.
void bind(Transfer& t, const Request& request, const Sink* sink, CURL* easy) {
  t.request = &request;
  t.sink = sink;
  t.easy = easy;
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
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, on_socket_made);
  curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &t);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, on_socket_closed);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &t);
}

// Every option of the transfer; what the handle points at is kept in `texts`.
void configure(CURL* c, const Request& request, const ParsedUrl& parsed, Transfer& t,
               const Limits& limits, char* errors, EasyTexts& texts) {
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_CURLU, parsed.handle.get());
  const bool plain = parsed.url.scheme == "http";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.redirects == Redirects::none ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kBufferSize);
  texts.ca = ca_file();
  if (texts.ca) curl_easy_setopt(c, CURLOPT_CAINFO, texts.ca->c_str());
  texts.agent = user_agent();
  if (request.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, texts.agent.c_str());
  if (limits.connect)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect->count()));
  if (limits.total)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total->count()));
  texts.headers.reset(header_list(request, t.has_body));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, texts.headers.get());
  set_method(c, request, t);
  set_callbacks(c, t);
}

// The limits libcurl does not keep itself: the answer limit once the peer has
// the whole request, the stall limit before. An error ends the transfer;
// otherwise `wait` is shortened to the next moment a limit can run out.
std::optional<Error> check_limits(Transfer& t, const Limits& limits, milliseconds& wait) {
  if (limits.stall) watch_the_wire(t);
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
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  return outcome;
}

// The answer's head, or the error that ended the transfer with its texts
// scrubbed of the request's credentials.
Result<Head> outcome_of(Transfer& t, std::optional<CURLcode> outcome, const char* errors,
                        const Request& request, const Url& url) {
  auto aborted = [&]() -> Result<Head> {
    Error e = std::move(*t.abort);
    e.message = scrub(std::move(e.message), request, &url);
    return std::unexpected(std::move(e));
  };
  if (t.abort) return aborted();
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

Result<Head> perform(const Request& request, const Sink* sink) {
  global_init();
  auto parsed = parse(request.url);
  if (!parsed) return std::unexpected(invalid("The address is not a valid URL."));
  if (auto fault = request_fault(request, parsed->url)) return std::unexpected(std::move(*fault));

  // Made before the handles so that it outlives them: their cleanup closes a
  // connection that is still open (an answer that keeps it alive), and the
  // close callback reads it (and may write an error text).
  Transfer t;
  char errors[CURL_ERROR_SIZE] = {};
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected(invalid("The network library could not start."));
  bind(t, request, sink, easy.get());
  const Limits limits = effective_limits(request.limits);
  EasyTexts texts;
  configure(easy.get(), request, *parsed, t, limits, errors, texts);

  if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
    return std::unexpected(invalid("The network library could not start."));
  const auto outcome = drive(multi.get(), easy.get(), t, limits);
  curl_multi_remove_handle(multi.get(), easy.get());
  return outcome_of(t, outcome, errors, request, parsed->url);
}

// windows-1252's 0x80 to 0x9F; 0 where the code page leaves a hole.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::optional<std::string_view> Head::header(std::string_view name) const {
  return first_header(headers, name);
}

Result<Head> stream(const Request& request, const Sink& sink) { return perform(request, &sink); }

Result<Response> fetch(const Request& request) {
  Response response;
  Sink sink;
  sink.on_data = [&](std::string_view piece) -> std::expected<void, std::string> {
    response.body.append(piece);
    return {};
  };
  auto head = perform(request, &sink);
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
  auto head = perform(request, &inner);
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
      append_utf8(out, 0xFFFD);
    } else if (cp1252 && c < 0xA0) {
      const char32_t cp = kCp1252High[c - 0x80];
      append_utf8(out, cp ? cp : 0xFFFD);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

void set_ca_file_for_tests(std::optional<fs::Path> file) {
  auto& s = test_settings();
  std::lock_guard lock(s.mutex);
  s.ca_file = std::move(file);
}

void set_limit_cap_for_tests(std::optional<milliseconds> cap) {
  auto& s = test_settings();
  std::lock_guard lock(s.mutex);
  s.limit_cap = cap;
}

void set_limit_floor_for_tests(std::optional<milliseconds> floor) {
  auto& s = test_settings();
  std::lock_guard lock(s.mutex);
  s.limit_floor = floor;
}

Limits effective_limits(const Limits& limits) {
  auto& s = test_settings();
  std::optional<milliseconds> cap, floor;
  {
    std::lock_guard lock(s.mutex);
    cap = s.limit_cap;
    floor = s.limit_floor;
  }
  Limits out = limits;
  for (auto* l : {&out.connect, &out.total, &out.stall, &out.answer}) {
    if (*l && floor) *l = std::max(**l, *floor);
    if (*l && cap) *l = std::min(**l, *cap);
  }
  return out;
}

}  // namespace ondri::http
