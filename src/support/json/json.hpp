// JSON as the program writes and reads it.
//
// Writing goes through nlohmann::ordered_json, so members keep the order in
// which a record adds them: `compact` for command answers (no white space),
// `indented` for manifests and store files (two spaces, no final line feed).
// Invalid UTF-8 in a text (a Linux file name) becomes U+FFFD instead of
// failing the answer.
//
// Reading goes through one strict reader into `Value`, which keeps every
// member of an object in order, duplicates included, so a record decoder can
// refuse a member given twice; numbers keep their lexical kind, so an
// unsigned member can refuse a sign, a fraction or an exponent.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ondri::json {

using Json = nlohmann::ordered_json;

std::string compact(const Json& value);
std::string indented(const Json& value);
// A JSON string literal of `text`, escaped as `compact` does.
std::string quote(std::string_view text);

class Value;
using Member = std::pair<std::string, Value>;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

// One parsed JSON value. Integers without sign, fraction or exponent that fit
// 64 bits are `uint64_t`; negative integers `int64_t`; everything else that
// is a number is `Float`, with its text.
struct Float {
  double value = 0;
  std::string text;
};

class Value {
 public:
  using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, Float,
                               std::string, Array, Object>;
  Value() : v_(nullptr) {}
  template <typename T>
  requires std::is_constructible_v<Storage, T&&> Value(T&& v) : v_(std::forward<T>(v)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_unsigned() const { return std::holds_alternative<std::uint64_t>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_array() const { return std::holds_alternative<Array>(v_); }
  bool is_object() const { return std::holds_alternative<Object>(v_); }

  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  const Storage& storage() const { return v_; }
  Storage& storage() { return v_; }

  // The first member named `key` (exact bytes), or nullptr. Objects only.
  const Value* find(std::string_view key) const;
  // How many members of an object are named `key`.
  std::size_t count(std::string_view key) const;

  // "a string", "an integer", "null" ...: the kind as a decode error names it.
  std::string describe() const;

  // Back to nlohmann form (duplicates: the first one wins).
  Json to_json() const;

 private:
  Storage v_;
};

// Objects and arrays nested deeper than this are malformed text to the
// reader: no record of the program comes near it, and nothing built from a
// parsed document then recurses deeper than this.
inline constexpr std::size_t kMaxNesting = 512;

// Parses one JSON document (surrounding white space allowed). The error text
// names the position.
std::expected<Value, std::string> parse(std::string_view text);

// A value that does not fit the record or type being decoded. The message is
// the reason a caller shows ("missing field `name`").
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Primitive decoders; each throws DecodeError with a reason naming what was
// expected and what came.
std::string decode_string(const Value& v);
bool decode_bool(const Value& v);
std::uint64_t decode_u64(const Value& v);
std::uint32_t decode_u32(const Value& v);
std::vector<std::string> decode_strings(const Value& v);
std::vector<std::uint32_t> decode_u32s(const Value& v);

// Reads a record given as an object of named members, or as an array of the
// member values in declaration order. Members are looked up by exact name;
// unknown names are skipped unread, and may repeat; one of the record's own
// names given twice fails the record.
class RecordReader {
 public:
  // `keys` lists the record's members in declaration order; it must outlive
  // the reader. Throws DecodeError when `v` is neither object nor array, or
  // when an array has more elements than the record has members.
  RecordReader(const Value& v, std::string_view record_name,
               const std::vector<std::string_view>& keys);

  // The member's value; nullptr when absent.
  const Value* get(std::string_view key) const;

  // Missing fails; null fails like any wrong type.
  template <typename F>
  auto required(std::string_view key, F&& decode) const {
    const Value* v = get(key);
    if (!v) missing(key);
    return in_member(key, [&] { return decode(*v); });
  }
  // Missing gives `fallback`; present (null included) must decode.
  template <typename T, typename F>
  T or_default(std::string_view key, T fallback, F&& decode) const {
    const Value* v = get(key);
    if (!v) return fallback;
    return in_member(key, [&] { return decode(*v); });
  }
  // Missing and null both give nullopt.
  template <typename F>
  auto optional(std::string_view key, F&& decode) const
      -> std::optional<decltype(decode(std::declval<const Value&>()))> {
    const Value* v = get(key);
    if (!v || v->is_null()) return std::nullopt;
    return in_member(key, [&] { return decode(*v); });
  }

  [[noreturn]] void missing(std::string_view key) const;

  // One member as `read_fields` reads it: `read` gets the member's value
  // (null included) when the member is present.
  struct Field {
    std::string_view key;
    bool required = false;
    std::function<void(const Value&)> read;
  };
  // Reads the present members, an object's in ascending byte order of their
  // keys and an array's by position, then fails naming the first absent
  // required one in the order of `fields`: a present member of the wrong
  // type is reported before a missing one.
  void read_fields(std::span<const Field> fields) const;

 private:
  template <typename F>
  auto in_member(std::string_view key, F&& f) const {
    try {
      return f();
    } catch (const DecodeError& e) {
      throw DecodeError(nested_reason(key, e.what()));
    }
  }
  std::string nested_reason(std::string_view key, std::string_view reason) const;

  const Value* value_;
  std::string_view record_name_;
  const std::vector<std::string_view>* keys_;
};

}  // namespace ondri::json
