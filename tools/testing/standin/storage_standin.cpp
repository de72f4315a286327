/*
 * Plays a storage service for tests: a TLS front passes requests on to a plain httplib server on a
 * loopback port, whose handlers answer them. A handler records the request with begin, picks a
 * scripted, faulty or ordinary answer, reads an upload through read_body, and hands the answer to
 * respond. Each begin needs exactly one end, or the count that wait_idle watches goes wrong. One
 * mutex guards the scripts, objects and counters, and one condition variable serves holds, pauses,
 * idle waits and shutdown; neither hold nor respond may be called with the mutex held, since both
 * lock it.
 */
#include "standin/storage_standin.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <regex>
#include <stdexcept>

namespace ondri::testing {
namespace {

// A record keeps at most this much of a body, while its byte count goes on to the end.
constexpr std::uint64_t kKeptBody = 1 << 20;
constexpr std::uint64_t kKeptObject = 16 << 20;
// Also the longest run that may be taken from pattern_block() at once.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kDripChunk = 1024;
// How far an upload is read before a "stall" or "drop" fault in its path takes effect.
constexpr std::uint64_t kFaultReadBytes = 1 << 20;

// A period that is no power of two, so that misplaced blocks show.
constexpr std::size_t kPatternPeriod = 4093;

// One period plus one chunk, so that kChunk bytes can be copied in one piece from any start within
// the period: the last start, 4092, ends at 69628 of 69629 bytes. Raising kChunk lengthens the
// block with it.
const std::string& pattern_block() {
  static const std::string block = [] {
    std::string b(kPatternPeriod + kChunk, '\0');
    for (std::size_t i = 0; i < b.size(); ++i)
      b[i] = static_cast<char>(((i % kPatternPeriod) * 131 + 7) & 0xff);
    return b;
  }();
  return block;
}

class Sha {
 public:
  Sha() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha() { EVP_MD_CTX_free(ctx_); }
  void update(const char* p, std::size_t n) { EVP_DigestUpdate(ctx_, p, n); }
  // Finishes the digest, so it is called once, after the last update.
  std::string hex() {
    unsigned char out[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, out, &len);
    std::string s;
    char buf[3];
    for (unsigned i = 0; i < len; ++i) {
      std::snprintf(buf, sizeof buf, "%02x", out[i]);
      s += buf;
    }
    return s;
  }

 private:
  EVP_MD_CTX* ctx_;
};

bool storage_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The texts go in unescaped, so they must hold no quotes or backslashes. The status in the body is
// independent of the HTTP status: some answers below send 400 with another code inside.
std::string json_error(int status, std::string_view error, std::string_view message) {
  return "{\"statusCode\":\"" + std::to_string(status) + "\",\"error\":\"" + std::string(error) +
         "\",\"message\":\"" + std::string(message) + "\"}";
}

Answer json_answer(int status, std::string body) {
  Answer a;
  a.status = status;
  a.headers = {{"Content-Type", "application/json"}};
  a.body = std::move(body);
  return a;
}

// The fault an object path asks for, from its "fault-..." segment.
struct PathFault {
  std::optional<int> status;
  std::optional<std::uint64_t> first;  // only the first K requests
  bool entity = false, hold = false, stall = false, drop = false;
};

// The fault must fill a whole path segment: "b/fault-503x2/f" gives status 503 for the first 2
// requests, "b/fault-hold/f" holds, and "b/my-fault-503/f" gives nothing. Only the first such
// segment is looked at, and an unknown word counts as no fault.
std::optional<PathFault> path_fault(std::string_view path) {
  static const std::regex word(R"((?:^|/)fault-([a-z0-9]+)(?:/|$))");
  std::cmatch m;
  if (!std::regex_search(path.begin(), path.end(), m, word)) return std::nullopt;
  const std::string w = m[1].str();
  PathFault f;
  static const std::regex status(R"(([0-9]{3})(?:x([0-9]+))?)");
  std::smatch s;
  if (std::regex_match(w, s, status)) {
    f.status = std::stoi(s[1].str());
    if (s[2].matched) f.first = std::stoull(s[2].str());
  } else if (w == "entity") {
    f.entity = true;
  } else if (w == "hold") {
    f.hold = true;
  } else if (w == "stall") {
    f.stall = true;
  } else if (w == "drop") {
    f.drop = true;
  } else {
    return std::nullopt;
  }
  return f;
}

// The number by which the front is asked for a request's head or told to drop its connection; 0
// when the header is absent.
std::uint64_t head_id(const httplib::Request& req) {
  const std::string v = req.get_header_value("X-Standin-Head");
  return v.empty() ? 0 : std::stoull(v);
}

}  // namespace

char pattern_byte(std::uint64_t offset) { return pattern_block()[offset % kPatternPeriod]; }

std::string pattern_bytes(std::uint64_t offset, std::size_t n) {
  std::string out;
  out.reserve(n);
  // Each round starts again at the right place in the period, so the pieces join without a seam.
  // For offset 4000 and 100000 bytes, the first takes 65536 from position 4000 and the second
  // 34464 from position 4048.
  while (out.size() < n) {
    const std::size_t at = (offset + out.size()) % kPatternPeriod;
    const std::size_t take = std::min(n - out.size(), kChunk);
    out.append(pattern_block(), at, take);
  }
  return out;
}

// The hash of a generated body of this size, counted from offset 0. It is fed chunk by chunk, so a
// huge size needs no memory of its own.
std::string pattern_sha256(std::uint64_t size) {
  Sha sha;
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
    sha.update(pattern_block().data() + done % kPatternPeriod, take);
    done += take;
  }
  return sha.hex();
}

// The first match wins when a header was sent more than once.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (storage_iequal(k, name)) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) out.push_back(k);
  return out;
}

// Turns a query into an answer. Flags count by presence alone, so "endless=0" still means endless,
// while numbers must parse or std::stoull throws. With size 1000, "declare=2000&drip=5" announces
// 2000 bytes, sends 1000, pauses 5 ms and then breaks the connection.
Answer answer_from_query(std::uint64_t size, const std::multimap<std::string, std::string>& q) {
  Answer a;
  a.generated_bytes = size;
  auto get = [&](const char* key) -> std::optional<std::string> {
    auto it = q.find(key);
    if (it == q.end()) return std::nullopt;
    return it->second;
  };
  auto number = [&](const char* key) -> std::optional<std::uint64_t> {
    auto v = get(key);
    if (!v) return std::nullopt;
    return std::stoull(*v);
  };
  a.chunked = get("chunked").has_value();
  a.endless = get("endless").has_value();
  // A body without end has no length to declare, so it must be chunked.
  if (a.endless) a.chunked = true;
  a.declared_length = number("declare");
  a.drop_after = number("drop");
  if (auto d = number("drip")) a.drip = std::chrono::milliseconds(*d);
  a.hold_head = get("hold").has_value();
  a.hold_after = number("holdafter");
  if (auto s = number("status")) a.status = static_cast<int>(*s);
  a.headers.emplace_back("Content-Type", get("type").value_or("application/octet-stream"));
  if (auto l = get("location")) a.headers.emplace_back("Location", *l);
  return a;
}

StorageStandin::StorageStandin(Options options)
    : options_(std::move(options)), certs_(make_test_certificates(options_.folder)) {
  server_ = std::make_unique<httplib::Server>();
  // A held or paused request keeps its pool thread, so the size of the pool limits how many can
  // wait at once.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_->set_read_timeout(60);
  server_->set_write_timeout(60);
  // Far above any test upload, so that size limits are answered by the handlers below and not by
  // httplib.
  server_->set_payload_max_length(1ULL << 40);
  if (options_.tight_buffers)
    server_->set_socket_options([](socket_t sock) {
      // These options replace httplib's default ones, so address reuse has to be set here too.
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      int small = 32 * 1024;  // inherited by the accepted connections
      setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    });
  install_routes();
  backend_port_ = server_->bind_to_any_port("127.0.0.1");
  if (backend_port_ <= 0) throw std::runtime_error("stand-in: cannot bind");
  // The front first: the handlers read it, and the bound socket already
  // queues connections before the server takes them.
  front_ = std::make_unique<TlsFront>(certs_, backend_port_, options_.tight_buffers);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is lost on a server that is not listening yet.
  while (!server_->is_running()) std::this_thread::yield();
}

StorageStandin::~StorageStandin() {
  {
    // Changed under the mutex, so that a thread about to wait cannot miss it. The new generation
    // and the flag free every hold, and the flag cuts pauses short; without that, joining the
    // server thread could wait on a blocked handler.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ++release_generation_;
  }
  changed_.notify_all();
  front_->stop();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  // Destroyed only after the server thread has ended, because handlers call the front in begin and
  // read_body.
  front_.reset();
}

std::string StorageStandin::base_url() const {
  return "https://127.0.0.1:" + std::to_string(front_->port());
}

// Adds to the queue for this method and path; each answer is used once, in order. A path ending in
// "*" matches by prefix.
void StorageStandin::script(std::string method, std::string path, std::vector<Answer> answers) {
  std::lock_guard lock(mutex_);
  auto& q = scripts_[method + " " + path];
  for (auto& a : answers) q.push_back(std::move(a));
}

// Unlike a script, this answer is never used up; a second call for the same path replaces it.
void StorageStandin::serve(std::string path, Answer answer) {
  std::lock_guard lock(mutex_);
  served_[std::move(path)] = std::move(answer);
}

void StorageStandin::put_object(std::string bucket, std::string path, std::string content,
                                std::string content_type) {
  Sha sha;
  sha.update(content.data(), content.size());
  // Braced initialisers run from left to right, so the size and the hash are taken before the
  // content is moved away.
  StoredObject o{content.size(), sha.hex(), std::move(content), std::move(content_type)};
  std::lock_guard lock(mutex_);
  objects_[bucket + "/" + path] = std::move(o);
}

std::optional<StoredObject> StorageStandin::object(std::string_view bucket,
                                                   std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(std::string(bucket) + "/" + std::string(path));
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

std::size_t StorageStandin::object_count() const {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

std::vector<RecordedRequest> StorageStandin::requests() const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) out.push_back(*r);
  return out;
}

void StorageStandin::clear_requests() {
  std::lock_guard lock(mutex_);
  // Handlers still running share ownership of their records, so they can go on writing to them.
  requests_.clear();
}

// The observer is called on the handler's thread, after the request has ended and without the
// mutex.
void StorageStandin::on_request(std::function<void(const RecordedRequest&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// Frees everything held at this moment; a request held later waits for the next release.
void StorageStandin::release() {
  {
    std::lock_guard lock(mutex_);
    ++release_generation_;
  }
  changed_.notify_all();
}

std::size_t StorageStandin::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

// Counts the requests held right now, not those held so far. False means the timeout passed first.
bool StorageStandin::wait_for_held(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_ >= n; });
}

// True at once when nothing is running. The count falls before the observer is called, so an
// observer may still be at work when this returns.
bool StorageStandin::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return active_ == 0; });
}

// Waits for the generation to move on from the one seen on entry. If that was 4, a release makes
// it 5 and frees every waiter of 4, while a request that enters afterwards waits for 6. Both
// notifications are for wait_for_held, whose condition is the count.
void StorageStandin::hold() {
  std::unique_lock lock(mutex_);
  const auto generation = release_generation_;
  ++held_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return release_generation_ != generation || stopping_; });
  --held_;
  changed_.notify_all();
}

// A release wakes this wait too, but the predicate sends it back to sleep for the rest of the
// time; only shutdown ends it early, with false.
bool StorageStandin::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, d, [&] { return stopping_; });
  return !stopping_;
}

// The pointer must be to an httplib::Request. Headers are taken from the front because httplib
// keeps them in a map, which loses the order they were sent in.
std::shared_ptr<RecordedRequest> StorageStandin::begin(const void* request) {
  const auto& req = *static_cast<const httplib::Request*>(request);
  auto r = std::make_shared<RecordedRequest>();
  r->method = req.method;
  r->target = req.target;
  r->path = req.path;
  r->headers = front_->take_head(head_id(req));
  std::lock_guard lock(mutex_);
  ++active_;
  requests_.push_back(r);
  return r;
}

// Called once for each begin. The observer and the record are copied under the mutex and used
// after it is let go, so the observer may call methods here that lock it.
void StorageStandin::end(const std::shared_ptr<RecordedRequest>& record) {
  std::function<void(const RecordedRequest&)> observer;
  RecordedRequest copy;
  {
    std::lock_guard lock(mutex_);
    record->finished = true;
    --active_;
    observer = observer_;
    if (observer) copy = *record;
  }
  changed_.notify_all();
  if (observer) observer(copy);
}

// Scripts come before served answers. A used-up queue is passed over, so a GET then falls back to
// what serve() set for exactly that path. The script path "/a*" matches "/a" and "/ab/c"; without
// the star it must be equal.
std::optional<Answer> StorageStandin::take_answer(const std::string& method,
                                                  const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto& [key, queue] : scripts_) {
    if (queue.empty()) continue;
    const auto space = key.find(' ');
    if (key.substr(0, space) != method) continue;
    const std::string pattern = key.substr(space + 1);
    const bool match =
        pattern.ends_with('*')
            ? path.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1))
            : path == pattern;
    if (!match) continue;
    Answer a = std::move(queue.front());
    queue.pop_front();
    return a;
  }
  if (method == "GET") {
    if (auto it = served_.find(path); it != served_.end()) return it->second;
  }
  return std::nullopt;
}

// httplib tries routes in the order they are added, so the object routes must come before the
// catch-all ones. The handlers copy the helper lambdas, which are locals and gone once this
// returns.
void StorageStandin::install_routes() {
  // Sends `a` as the answer; `record` ends when the body has been written.
  auto respond = [this](const Answer& a, httplib::Response& res,
                        std::shared_ptr<RecordedRequest> record, std::uint64_t /*head*/) {
    // httplib writes the head after the handler returns, so waiting here keeps the whole answer
    // back.
    if (a.hold_head) hold();
    res.status = a.status;
    std::string type;
    for (const auto& [k, v] : a.headers) {
      // The type is passed along with the content below; setting it here as well would send the
      // header twice.
      if (storage_iequal(k, "content-type"))
        type = v;
      else
        res.set_header(k, v);
    }
    // Generated bytes win over a file, and a file over the body. A file that cannot be opened has
    // size 0.
    std::uint64_t size = a.body.size();
    int fd = -1;
    if (a.generated_bytes) {
      size = *a.generated_bytes;
    } else if (a.file) {
      fd = ::open(a.file->c_str(), O_RDONLY | O_CLOEXEC);
      size = fd < 0 ? 0 : static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END));
    }
    const bool plain = !a.chunked && !a.declared_length && !a.drop_after && !a.drip &&
                       !a.hold_after && !a.generated_bytes && !a.file;
    if (plain) {
      res.set_content(a.body, type);
      // The record of a plain answer ends here, before httplib sends the bytes.
      end(record);
      return;
    }
    // Shared, because copies of produce have to agree on whether the hold has happened.
    auto state = std::make_shared<bool>(false);  // held once already
    // httplib calls this after the handler has returned, so the answer is captured by copy. Each
    // call writes one piece from offset on, and false breaks the connection.
    auto produce = [this, a, size, fd, state](std::size_t offset, std::size_t room,
                                              httplib::DataSink& sink) -> bool {
      // Returning false closes the connection behind the TLS front, which
      // passes on what was written and then breaks the client's connection.
      if (a.drop_after && offset >= *a.drop_after) return false;
      if (a.hold_after && offset >= *a.hold_after && !*state) {
        *state = true;
        hold();
      }
      const bool endless = a.endless;
      // A body without chunks gets here only when more was declared than exists. With 100000 bytes
      // and 200000 declared, the calls write 65536 and 34464, and the third, at offset 100000,
      // breaks off.
      if (!endless && offset >= size) {
        if (a.chunked) {
          sink.done();
          return true;
        }
        return false;  // a short body: the connection breaks
      }
      std::size_t n = a.drip ? kDripChunk : kChunk;
      // For a declared length, room is what it still allows, so a body longer than declared is cut
      // there.
      n = std::min(n, room);
      if (!endless) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
      // Stops exactly at the mark: with drop_after 70000 the pieces are 65536 and 4464, and the
      // next call breaks the connection.
      if (a.drop_after)
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *a.drop_after - offset));
      // Ends the piece at the mark, so that the client has every byte before it when the hold
      // begins.
      if (a.hold_after && !*state)
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *a.hold_after - offset));
      if (n == 0) n = 1;
      std::string buf;
      if (a.generated_bytes || endless) {
        buf.assign(pattern_block(), offset % kPatternPeriod, n);
      } else if (fd >= 0) {
        buf.resize(n);
        // Reads by offset, so it does not matter that lseek left the file position at the end. A
        // short read just makes a shorter piece.
        const ssize_t got = ::pread(fd, buf.data(), n, static_cast<off_t>(offset));
        if (got <= 0) return false;
        buf.resize(static_cast<std::size_t>(got));
      } else {
        buf = a.body.substr(offset, n);
      }
      if (!sink.write(buf.data(), buf.size())) return false;
      if (a.drip && !pause(*a.drip)) return false;
      return true;
    };
    // httplib runs this after success and failure alike, which makes it the place to close the
    // file and end the record for streamed answers.
    auto release = [this, record, fd](bool) {
      if (fd >= 0) ::close(fd);
      end(record);
    };
    if (a.chunked) {
      res.set_chunked_content_provider(
          type,
          [produce](std::size_t offset, httplib::DataSink& sink) {
            return produce(offset, kChunk, sink);
          },
          release);
    } else {
      // A declared length takes precedence over the real size; this is how an answer announces too
      // much or too little.
      res.set_content_provider(static_cast<std::size_t>(a.declared_length.value_or(size)), type,
                               produce, release);
    }
  };

  // Reads the request body as `a` says; false when the connection was dropped.
  auto read_body = [this](const httplib::ContentReader& reader, const Answer* a,
                          RecordedRequest& record, const httplib::Request& req,
                          std::uint64_t head) {
    Sha sha;
    std::uint64_t count = 0;
    bool held_once = false;
    bool dropped = false;
    // Runs for each piece as it arrives. Marks are tested before the piece is counted, so the one
    // that would cross a mark stays out until then: at 1040384 bytes, a piece of 16384 crosses
    // 1048576, and a drop there records 1040384.
    const bool ok = reader([&](const char* data, std::size_t len) {
      // A stalled upload waits for a release and is then dropped; the paused one below goes on
      // reading instead.
      if (a && a->stall_request_after && !held_once && count + len > *a->stall_request_after) {
        held_once = true;
        hold();
        dropped = true;
        return false;
      }
      if (a && a->pause_request_after && !held_once && count + len > *a->pause_request_after) {
        held_once = true;
        hold();
      }
      if (a && a->drop_request_after && count + len > *a->drop_request_after) {
        dropped = true;
        return false;
      }
      // Pauses when the total enters another 64 KiB block: going from 60000 to 68192 does, as the
      // quotient changes from 0 to 1. A piece that crosses several blocks pauses once. False from
      // pause means shutdown.
      if (a && a->read_pace && (count + len) / 65536 != count / 65536 && !pause(*a->read_pace))
        return false;
      if (options_.hash_bodies) sha.update(data, len);
      if (record.body.size() < kKeptBody)
        record.body.append(data, std::min<std::size_t>(len, kKeptBody - record.body.size()));
      count += len;
      // Updated with each piece, so that requests() shows how far a running upload has come.
      std::lock_guard lock(mutex_);
      record.body_bytes = count;
      return true;
    });
    std::uint64_t declared = 0;
    if (req.has_header("Content-Length"))
      declared = std::stoull(req.get_header_value("Content-Length"));
    std::lock_guard lock(mutex_);
    record.body_bytes = count;
    record.body_sha256 = options_.hash_bodies ? sha.hex() : std::string();
    // Without a Content-Length the declared size is 0, so only an empty body then counts as
    // complete.
    record.body_complete = ok && !dropped && count == declared;
    if (dropped) front_->drop_connection_of(head);
    // Only a scripted drop gives false. After any other failed read the caller goes on, with
    // body_complete false.
    return !dropped;
  };

  auto object_key = [](const httplib::Request& req, bool allow_public) -> std::string {
    std::string rest = req.matches[1].str();
    if (allow_public && rest.starts_with("public/")) rest = rest.substr(7);
    return rest;
  };

  server_->Post(R"(/storage/v1/object/(.+))", [=, this](const httplib::Request& req,
                                                        httplib::Response& res,
                                                        const httplib::ContentReader& reader) {
    auto record = begin(&req);
    const std::uint64_t head = head_id(req);
    const std::string key = object_key(req, false);
    // Taken before the body is read, because the answer also says how to read it.
    std::optional<Answer> scripted = take_answer("POST", req.path);
    Answer fault_answer;
    const Answer* behaviour = scripted ? &*scripted : nullptr;
    auto fault = path_fault(key);
    bool fault_applies = false;
    // A script for the path overrides the fault named in it.
    if (!scripted && fault) {
      fault_applies = true;
      if (fault->first) {
        std::lock_guard lock(mutex_);
        // Counted per object key, and DELETE adds to the same count. For "fault-503x2" the first
        // and second requests fail and the third is handled normally.
        fault_applies = ++fault_counts_[key] <= *fault->first;
      }
      if (fault_applies && fault->stall) fault_answer.stall_request_after = kFaultReadBytes;
      if (fault_applies && fault->drop) fault_answer.drop_request_after = kFaultReadBytes;
      behaviour = &fault_answer;
    }
    const bool alive = read_body(reader, behaviour, *record, req, head);
    // The connection has been dropped, so respond is passed by and the record must be ended here.
    if (!alive) {
      res.status = 500;
      end(record);
      return;
    }
    if (scripted) return respond(*scripted, res, record, head);
    if (fault && fault_applies) {
      // The body has been read in full by now; only the answer is kept back.
      if (fault->hold) hold();
      if (fault->entity)
        return respond(json_answer(400, json_error(413, "EntityTooLarge",
                                                   "The object exceeded the maximum allowed size")),
                       res, record, head);
      if (fault->status) {
        const int s = *fault->status;
        return respond(
            json_answer(s, s == 413 ? json_error(413, "Payload too large",
                                                 "The object exceeded the maximum allowed size")
                                    : json_error(s, "scripted", "a scripted answer")),
            res, record, head);
      }
    }
    RecordedRequest snapshot;
    {
      std::lock_guard lock(mutex_);
      // Copied under the mutex, so that the checks below need not hold it while they call respond.
      snapshot = *record;
    }
    if (!snapshot.body_complete) {
      return respond(json_answer(400, json_error(400, "InvalidRequest", "The body is incomplete")),
                     res, record, head);
    }
    if (options_.max_object_bytes && snapshot.body_bytes > *options_.max_object_bytes) {
      return respond(json_answer(413, json_error(413, "Payload too large",
                                                 "The object exceeded the maximum allowed size")),
                     res, record, head);
    }
    const bool upsert = req.get_header_value("x-upsert") == "true";
    bool exists = false;
    {
      // Looking up and storing happen under one lock; otherwise two uploads of the same key could
      // both find it free.
      std::lock_guard lock(mutex_);
      exists = objects_.contains(key);
      if (!exists || upsert) {
        StoredObject o;
        o.size = snapshot.body_bytes;
        o.sha256 = snapshot.body_sha256;
        if (snapshot.body_bytes <= kKeptObject) o.content = snapshot.body;
        o.content_type = req.get_header_value("Content-Type");
        objects_[key] = std::move(o);
      }
    }
    if (exists && !upsert)
      return respond(json_answer(400, json_error(409, "Duplicate", "The resource already exists")),
                     res, record, head);
    respond(json_answer(200, "{\"Key\":\"" + key + "\"}"), res, record, head);
  });

  server_->Delete(
      R"(/storage/v1/object/(.+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto record = begin(&req);
        const std::uint64_t head = head_id(req);
        const std::string key = object_key(req, false);
        if (auto scripted = take_answer("DELETE", req.path))
          return respond(*scripted, res, record, head);
        // Only faults with a status apply to a DELETE; the other words are ignored and the object
        // is deleted as usual.
        if (auto fault = path_fault(key); fault && fault->status) {
          bool applies = true;
          if (fault->first) {
            std::lock_guard lock(mutex_);
            applies = ++fault_counts_[key] <= *fault->first;
          }
          if (applies)
            return respond(json_answer(*fault->status,
                                       json_error(*fault->status, "scripted", "a scripted answer")),
                           res, record, head);
        }
        bool found = false;
        {
          std::lock_guard lock(mutex_);
          found = objects_.erase(key) > 0;
        }
        if (!found)
          return respond(json_answer(404, json_error(404, "not_found", "Object not found")), res,
                         record, head);
        respond(json_answer(200, "{\"message\":\"Successfully deleted\"}"), res, record, head);
      });

  // Tries scripted and served answers, then generated files, then stored objects, and ends with
  // 404.
  server_->Get(R"(.*)", [=, this](const httplib::Request& req, httplib::Response& res) {
    auto record = begin(&req);
    const std::uint64_t head = head_id(req);
    if (auto scripted = take_answer("GET", req.path)) return respond(*scripted, res, record, head);
    // The size is in the path and the behaviour in the query: "/files/gen/1000/a.bin?status=503"
    // sends 1000 pattern bytes with status 503. A name after the size is ignored.
    static const std::regex gen(R"(/files/gen/([0-9]+)(?:/.*)?)");
    std::smatch m;
    if (std::regex_match(req.path, m, gen)) {
      std::multimap<std::string, std::string> q(req.params.begin(), req.params.end());
      return respond(answer_from_query(std::stoull(m[1].str()), q), res, record, head);
    }
    // "public/" is dropped when present, so "/storage/v1/object/public/b/x.txt" and the same path
    // without it both look up "b/x.txt".
    static const std::regex object(R"(/storage/v1/object/(?:public/)?(.+))");
    if (std::regex_match(req.path, m, object)) {
      std::optional<StoredObject> o;
      {
        std::lock_guard lock(mutex_);
        // The object is copied out because respond may block and locks the mutex itself.
        if (auto it = objects_.find(m[1].str()); it != objects_.end()) o = it->second;
      }
      if (o) {
        Answer a;
        a.headers = {{"Content-Type", o->content_type}};
        a.body = o->content;
        return respond(a, res, record, head);
      }
    }
    respond(json_answer(404, json_error(404, "not_found", "Object not found")), res, record, head);
  });

  // Any other POST (webhooks, APIs): a scripted answer, else 404.
  server_->Post(R"(.*)", [=, this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
    auto record = begin(&req);
    const std::uint64_t head = head_id(req);
    std::optional<Answer> scripted = take_answer("POST", req.path);
    // The body is read even when no script matches, so that the record of a request answered with
    // 404 still shows what was sent.
    if (!read_body(reader, scripted ? &*scripted : nullptr, *record, req, head)) {
      res.status = 500;
      end(record);
      return;
    }
    if (scripted) return respond(*scripted, res, record, head);
    respond(json_answer(404, json_error(404, "not_found", "No such route")), res, record, head);
  });
}

}  // namespace ondri::testing
