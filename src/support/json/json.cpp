/*
 * Writes JSON text, parses JSON text into a `Value` tree, and decodes such trees into typed values
 * and records. `parse` drives a SAX builder whose stack of open containers becomes the tree, and
 * hands failures back as an error string. The decoders and `RecordReader` work on a finished tree
 * and throw `DecodeError` instead. A `RecordReader` holds pointers to the value and the key list,
 * so both must stay alive and unchanged while it is used.
 */
#include "support/json/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace ondri::json {

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string indented(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string quote(std::string_view text) { return compact(Json(std::string(text))); }

// A linear scan that stops at the first match. The pointer refers into this value's own storage,
// so it dangles once the value is changed, moved or destroyed.
const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : as_object()) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Walks the whole object without stopping early, since the caller needs to tell one member from
// several; each comparison adds 0 or 1.
std::size_t Value::count(std::string_view key) const {
  if (!is_object()) return 0;
  std::size_t n = 0;
  for (const auto& m : as_object()) n += m.first == key;
  return n;
}

// Scalars are shown with their content, containers just by kind. Strings go through `quote`, so a
// line feed in the input comes out escaped and the reason stays on one line.
std::string Value::describe() const {
  struct {
    std::string operator()(std::nullptr_t) const { return "null"; }
    std::string operator()(bool b) const { return fmt::format("boolean `{}`", b); }
    std::string operator()(std::uint64_t n) const { return fmt::format("integer `{}`", n); }
    std::string operator()(std::int64_t n) const { return fmt::format("integer `{}`", n); }
    // Prints the source text rather than the double, so `1e3` is reported as written and not as
    // 1000.
    std::string operator()(const Float& f) const {
      return fmt::format("floating point `{}`", f.text);
    }
    std::string operator()(const std::string& s) const {
      return fmt::format("string {}", quote(s));
    }
    std::string operator()(const Array&) const { return "sequence"; }
    std::string operator()(const Object&) const { return "map"; }
  } visitor;
  return std::visit(visitor, v_);
}

// Recurses once per nesting level; for a parsed tree the nesting limit bounds that depth.
Json Value::to_json() const {
  struct {
    Json operator()(std::nullptr_t) const { return nullptr; }
    Json operator()(bool b) const { return b; }
    Json operator()(std::uint64_t n) const { return n; }
    Json operator()(std::int64_t n) const { return n; }
    Json operator()(const Float& f) const { return f.value; }
    Json operator()(const std::string& s) const { return s; }
    Json operator()(const Array& a) const {
      Json out = Json::array();
      for (const auto& e : a) out.push_back(e.to_json());
      return out;
    }
    Json operator()(const Object& o) const {
      Json out = Json::object();
      for (const auto& [k, v] : o) {
        // Without this check a later duplicate would overwrite the first: {"a":1,"a":3} must give
        // 1, the same member `find` returns.
        if (!out.contains(k)) out[k] = v.to_json();
      }
      return out;
    }
  } visitor;
  return std::visit(visitor, v_);
}

namespace {

// Builds a Value tree from nlohmann's SAX events, keeping duplicate members.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool b) override { return put(Value(b)); }
  // Called for numbers with a minus sign. `-0` lands here too and is stored as a signed 0, which
  // is why the unsigned decoders refuse it.
  bool number_integer(number_integer_t n) override {
    return put(Value(static_cast<std::int64_t>(n)));
  }
  bool number_unsigned(number_unsigned_t n) override {
    return put(Value(static_cast<std::uint64_t>(n)));
  }
  // Integers too large for 64 bits also arrive here: 18446744073709551616 becomes a Float that
  // keeps its digits in `text`.
  bool number_float(number_float_t d, const string_t& text) override {
    return put(Value(Float{d, text}));
  }
  bool string(string_t& s) override { return put(Value(std::move(s))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Value(Object{})); }
  // Parks the name in the open object's frame until its value arrives. A nested container gets a
  // frame of its own, so the outer name survives until that container closes.
  bool key(string_t& k) override {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(Array{})); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
    if (auto pos = error_.find("] ");
        error_.starts_with("[json.exception") && pos != std::string::npos) {
      // Removes the "] " as well, leaving just the readable message. The test on the shorter
      // "[json.exception" also covers nlohmann's other error kinds, such as a number out of range.
      error_.erase(0, pos + 2);
    }
    return false;
  }

  Value result;
  // Stays empty when a handler returns false without giving a reason; `parse` then supplies a
  // general text.
  std::string error_;

 private:
  struct Frame {
    Value value;
    std::string key;
  };

  // Attaches a finished value to the innermost open container, or makes it the result when none is
  // open. Frames hold nothing but objects and arrays, so what is not an object must be an array.
  bool put(Value v) {
    if (stack_.empty()) {
      result = std::move(v);
      return true;
    }
    auto& top = stack_.back();
    if (auto* obj = std::get_if<Object>(&top.value.storage())) {
      obj->emplace_back(std::move(top.key), std::move(v));
    } else {
      std::get<Array>(top.value.storage()).push_back(std::move(v));
    }
    return true;
  }
  // The parser itself keeps its nesting on the heap, but a Value tree is
  // destroyed, copied and walked recursively: a tree is never built deeper
  // than the limit, so deep input fails here like any malformed text.
  bool open(Value container) {
    // The size is taken before the push: with 511 containers open the 512th is accepted, and with
    // 512 open the next is refused. Returning false stops the parser without a `parse_error` call,
    // so the message has to be set here.
    if (stack_.size() >= kMaxNesting) {
      error_ = fmt::format("JSON nesting deeper than {} levels", kMaxNesting);
      return false;
    }
    stack_.push_back(Frame{std::move(container), {}});
    return true;
  }
  // The frame must be popped before `put`, so that the container goes to its parent, or becomes
  // the result if it was the outermost, and not into itself.
  bool close() {
    Value done = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(done));
  }

  std::vector<Frame> stack_;
};

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) {
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) {
    return std::unexpected(builder.error_.empty() ? std::string("invalid JSON") : builder.error_);
  }
  // The move is needed because a member of a local is not moved implicitly; without it the whole
  // tree would be copied.
  return std::move(builder.result);
}

namespace {
[[noreturn]] void wrong_type(const Value& v, std::string_view expected) {
  throw DecodeError(fmt::format("invalid type: {}, expected {}", v.describe(), expected));
}
}  // namespace

std::string decode_string(const Value& v) {
  if (!v.is_string()) wrong_type(v, "a string");
  return v.as_string();
}

bool decode_bool(const Value& v) {
  if (!v.is_bool()) wrong_type(v, "a boolean");
  return v.as_bool();
}

// A signed integer has the right type but the wrong range, so it is reported as an invalid value;
// `1.5` or a string falls through to the invalid type message.
std::uint64_t decode_u64(const Value& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v.storage())) {
    throw DecodeError(fmt::format("invalid value: integer `{}`, expected u64", *n));
  }
  if (!v.is_unsigned()) wrong_type(v, "u64");
  return v.as_unsigned();
}

std::uint32_t decode_u32(const Value& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v.storage())) {
    throw DecodeError(fmt::format("invalid value: integer `{}`, expected u32", *n));
  }
  if (!v.is_unsigned()) wrong_type(v, "u32");
  // Checked before the cast, which would silently turn 4294967296 into 0.
  if (v.as_unsigned() > std::numeric_limits<std::uint32_t>::max()) {
    throw DecodeError(fmt::format("invalid value: integer `{}`, expected u32", v.as_unsigned()));
  }
  return static_cast<std::uint32_t>(v.as_unsigned());
}

namespace {
// Decodes elements in order; the first one that fails throws out of the loop and no partial list
// is returned.
template <typename T, typename F>
std::vector<T> decode_list(const Value& v, F&& element) {
  if (!v.is_array()) wrong_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.as_array().size());
  for (const auto& e : v.as_array()) out.push_back(element(e));
  return out;
}
}  // namespace

std::vector<std::string> decode_strings(const Value& v) {
  return decode_list<std::string>(v, decode_string);
}

std::vector<std::uint32_t> decode_u32s(const Value& v) {
  return decode_list<std::uint32_t>(v, decode_u32);
}

RecordReader::RecordReader(const Value& v, std::string_view record_name,
                           const std::vector<std::string_view>& keys)
    : value_(&v), record_name_(record_name), keys_(&keys) {
  // A short array is accepted at this point: its absent trailing members show up later as missing
  // or take their defaults. Positions cannot repeat, so the duplicate check below does not apply.
  if (v.is_array()) {
    if (v.as_array().size() > keys.size()) {
      throw DecodeError(fmt::format("invalid length {}, expected {} with at most {} elements",
                                    v.as_array().size(), record_name, keys.size()));
    }
    return;
  }
  if (!v.is_object()) wrong_type(v, fmt::format("struct {}", record_name));
  // Only the record's own members must not repeat: anything else is skipped
  // unread, so its repeats are no concern of this record.
  for (std::string_view key : keys) {
    // Runs before any member is decoded, so a repeated name is reported ahead of a wrong type or a
    // missing member.
    if (v.count(key) > 1) throw DecodeError(fmt::format("duplicate field `{}`", key));
  }
}

void RecordReader::read_fields(std::span<const Field> fields) const {
  std::vector<const Field*> present;
  for (const Field& f : fields) {
    if (get(f.key)) present.push_back(&f);
  }
  if (value_->is_object()) {
    // Sorts pointers and leaves `fields` itself alone, because the search for missing members
    // below relies on its order. With {"note":1,"count":"2"} the reason names `count`, as it sorts
    // before `note`.
    std::sort(present.begin(), present.end(),
              [](const Field* a, const Field* b) { return a->key < b->key; });
  }
  for (const Field* f : present) {
    in_member(f->key, [&] { f->read(*get(f->key)); });
  }
  for (const Field& f : fields) {
    if (f.required && !get(f.key)) missing(f.key);
  }
}

// The constructor let through just objects and arrays, so `as_array` cannot throw here. For an
// array the key's index in `keys_` is the element's position: with keys name, count, note and the
// input ["x",3], `note` has index 2, past the end, and gives nullptr.
const Value* RecordReader::get(std::string_view key) const {
  if (value_->is_object()) return value_->find(key);
  const auto& elements = value_->as_array();
  for (std::size_t i = 0; i < keys_->size(); ++i) {
    if ((*keys_)[i] == key) return i < elements.size() ? &elements[i] : nullptr;
  }
  return nullptr;
}

void RecordReader::missing(std::string_view key) const {
  if (value_->is_array()) {
    throw DecodeError(fmt::format("invalid length {}, expected struct {} with member `{}`",
                                  value_->as_array().size(), record_name_, key));
  }
  throw DecodeError(fmt::format("missing field `{}`", key));
}

// Each enclosing record adds its own suffix as the error passes outward, so the innermost member
// is named first.
std::string RecordReader::nested_reason(std::string_view key, std::string_view reason) const {
  return fmt::format("{} (member `{}` of {})", reason, key, record_name_);
}

}  // namespace ondri::json
