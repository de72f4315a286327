// One member list per record, expanded for each of its uses: the member
// names (the keys a reader accepts, in declaration order, which is also the
// order of a record's array form), the read of each member, and the writing
// of each. The command answers and requests and the manifests all describe
// their records so.
//
// ONDRI_FOR_EACH_MEMBER(F, T, a, b, c) expands to F(T, a) F(T, b) F(T, c).
// F is a macro of two arguments, the record type and one member's name.
// Lists of up to 256 members expand; no record comes near that.
//
// ONDRI_RECORD_FIELDS(Fields, T, a, b, c) defines the struct `Fields` with
//   keys                 the member names, in order;
//   read(reader, out)    each member by the `decode` overload of its type
//                        (found where the macro is used; `using json::decode`
//                        brings the plain types'), the rule of
//                        `kDefaultWhenAbsent` (below) and the member's type;
//   write(object, v)     each member by the `to_json` of its type (likewise;
//                        `using json::to_json`), in order; made only where
//                        it is used, so a record that is only read needs no
//                        `to_json`;
//   from(value, name)    the record read from a value by a RecordReader
//                        that names it `name` in its errors, members left
//                        out at the record's defaults;
//   object(v)            the record written as an object;
//   shape()              each member's key and type as a contract names them
//                        (MemberShape, below); made only where it is used, so
//                        only a record that is described needs TypeName for
//                        its members' types.
// The list must name every member in declaration order; the golden answers
// and the manifest tests fail on anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "support/json/json.hpp"

#define ONDRI_PARENS ()
#define ONDRI_EXPAND(...) ONDRI_EXPAND3(ONDRI_EXPAND3(ONDRI_EXPAND3(ONDRI_EXPAND3(__VA_ARGS__))))
#define ONDRI_EXPAND3(...) ONDRI_EXPAND2(ONDRI_EXPAND2(ONDRI_EXPAND2(ONDRI_EXPAND2(__VA_ARGS__))))
#define ONDRI_EXPAND2(...) ONDRI_EXPAND1(ONDRI_EXPAND1(ONDRI_EXPAND1(ONDRI_EXPAND1(__VA_ARGS__))))
#define ONDRI_EXPAND1(...) __VA_ARGS__

#define ONDRI_FOR_EACH_MEMBER(F, T, ...) \
  __VA_OPT__(ONDRI_EXPAND(ONDRI_FOR_EACH_STEP(F, T, __VA_ARGS__)))
#define ONDRI_FOR_EACH_STEP(F, T, member, ...) \
  F(T, member)                                 \
  __VA_OPT__(ONDRI_FOR_EACH_AGAIN ONDRI_PARENS(F, T, __VA_ARGS__))
#define ONDRI_FOR_EACH_AGAIN() ONDRI_FOR_EACH_STEP

// A member that an absent key leaves at the record's default instead of
// failing the record (a present null still fails). The rule is the record's
// own, so each such member is named beside its record. Each namespace that
// describes records declares the rule once, in one file of its module
// (ONDRI_MEMBER_DEFAULTS), and names its members with
// ONDRI_DEFAULT_WHEN_ABSENT.
#define ONDRI_MEMBER_DEFAULTS() \
  template <auto Member>        \
  inline constexpr bool kDefaultWhenAbsent = false
#define ONDRI_DEFAULT_WHEN_ABSENT(T, member) \
  template <>                                \
  inline constexpr bool kDefaultWhenAbsent<&T::member> = true

#define ONDRI_MEMBER_KEY(T, member) #member,
#define ONDRI_READ_MEMBER(T, member) \
  ::ondri::json::read_member<kDefaultWhenAbsent<&T::member>>(r, #member, out.member, decode);
#define ONDRI_WRITE_MEMBER(T, member) o[#member] = to_json(v.member);
#define ONDRI_MEMBER_SHAPE(T, member)                                                         \
  ::ondri::json::member_shape<decltype(Record::member), kDefaultWhenAbsent<&Record::member>>( \
      #member),

#define ONDRI_RECORD_FIELDS(Fields, T, ...)                                     \
  struct Fields {                                                               \
    static inline const std::vector<std::string_view> keys{                     \
        ONDRI_FOR_EACH_MEMBER(ONDRI_MEMBER_KEY, T, __VA_ARGS__)};               \
    static void read(const ::ondri::json::RecordReader& r, T& out) {            \
      ONDRI_FOR_EACH_MEMBER(ONDRI_READ_MEMBER, T, __VA_ARGS__)                  \
    }                                                                           \
    template <typename Record = T>                                              \
    static void write(::ondri::json::Json& o, const Record& v) {                \
      ONDRI_FOR_EACH_MEMBER(ONDRI_WRITE_MEMBER, T, __VA_ARGS__)                 \
    }                                                                           \
    static T from(const ::ondri::json::Value& value, std::string_view record) { \
      T out;                                                                    \
      read(::ondri::json::RecordReader(value, record, keys), out);              \
      return out;                                                               \
    }                                                                           \
    template <typename Record = T>                                              \
    static ::ondri::json::Json object(const Record& v) {                        \
      ::ondri::json::Json o = ::ondri::json::Json::object();                    \
      write(o, v);                                                              \
      return o;                                                                 \
    }                                                                           \
    template <typename Record = T>                                              \
    static std::vector<::ondri::json::MemberShape> shape() {                    \
      return {ONDRI_FOR_EACH_MEMBER(ONDRI_MEMBER_SHAPE, T, __VA_ARGS__)};       \
    }                                                                           \
  };                                                                            \
  static_assert(std::is_aggregate_v<T>, #T " is a plain record")

namespace ondri::json {

// "package::Record" -> "Record": the name a decode error gives the record.
constexpr std::string_view record_name(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The value type a member is decoded as: an optional member's inner type.
template <typename M>
struct Unwrapped {
  using type = M;
};
template <typename U>
struct Unwrapped<std::optional<U>> {
  using type = U;
};
template <typename M>
using MemberValue = typename Unwrapped<M>::type;

// One member by the reader's rules: an optional member may be absent or null,
// a defaulted one absent (it keeps the value `out` holds), any other must be
// present.
template <bool kDefaulted, typename M>
void read_member(const RecordReader& r, std::string_view key, M& out,
                 std::type_identity_t<void (*)(const Value&, MemberValue<M>&)> decode_value) {
  const auto decoded = [decode_value](const Value& x) {
    MemberValue<M> value{};
    decode_value(x, value);
    return value;
  };
  if constexpr (!std::is_same_v<M, MemberValue<M>>) {
    out = r.optional(key, decoded);
  } else if constexpr (kDefaulted) {
    out = r.or_default(key, out, decoded);
  } else {
    out = r.required(key, decoded);
  }
}

// The plain member types. Each decode throws DecodeError with the reason; the
// record reader adds the member and record it happened in.
inline void decode(const Value& v, std::string& out) { out = decode_string(v); }
inline void decode(const Value& v, bool& out) { out = decode_bool(v); }
inline void decode(const Value& v, std::uint32_t& out) { out = decode_u32(v); }
inline void decode(const Value& v, std::uint64_t& out) { out = decode_u64(v); }
inline void decode(const Value& v, std::vector<std::string>& out) { out = decode_strings(v); }

// The name a contract gives a type that travels (the argument contract,
// src/commands/golden/command-arguments.json): "string", "boolean", "number",
// a record's or an enumeration's own name, and "[]" after any of them for a
// list of it. Declared for the plain types here and for each record and
// enumeration by the module that describes it; a type left undeclared does
// not compile where it is described.
template <typename T>
struct TypeName;
template <>
struct TypeName<std::string> {
  static std::string name() { return "string"; }
};
template <>
struct TypeName<bool> {
  static std::string name() { return "boolean"; }
};
template <>
struct TypeName<std::uint32_t> {
  static std::string name() { return "number"; }
};
template <>
struct TypeName<std::uint64_t> {
  static std::string name() { return "number"; }
};
template <typename T>
struct TypeName<std::vector<T>> {
  static std::string name() { return TypeName<T>::name() + "[]"; }
};

// Declares a record's or an enumeration's TypeName as its own unqualified
// name; used outside any namespace, with the type's full name.
#define ONDRI_TYPE_NAME(T)                                                            \
  template <>                                                                         \
  struct ondri::json::TypeName<T> {                                                   \
    static std::string name() { return std::string(::ondri::json::record_name(#T)); } \
  }

// One member as a contract names it: its key, and its type's name followed
// by "?" when it may be absent or null, by "=" when it may be absent (not
// null), by nothing when it must be present.
struct MemberShape {
  std::string key;
  std::string type;
  bool operator==(const MemberShape&) const = default;
};

template <typename M, bool kDefaulted>
MemberShape member_shape(std::string_view key) {
  std::string type = TypeName<MemberValue<M>>::name();
  if constexpr (!std::is_same_v<M, MemberValue<M>>) {
    type += "?";
  } else if constexpr (kDefaulted) {
    type += "=";
  }
  return {std::string(key), std::move(type)};
}

// An array, each element by `element`.
template <typename T, typename F>
std::vector<T> decode_list(const Value& v, F&& element) {
  if (!v.is_array()) {
    throw DecodeError(fmt::format("invalid type: {}, expected a sequence", v.describe()));
  }
  std::vector<T> out;
  out.reserve(v.as_array().size());
  for (const auto& e : v.as_array()) out.push_back(element(e));
  return out;
}

inline Json to_json(const std::string& v) { return v; }
inline Json to_json(bool v) { return v; }
inline Json to_json(std::uint32_t v) { return static_cast<std::uint64_t>(v); }
inline Json to_json(std::uint64_t v) { return v; }
inline Json to_json(const std::vector<std::string>& v) { return v; }
// Absent as null.
inline Json to_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace ondri::json
