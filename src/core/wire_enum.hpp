// Enumerations that travel by name. ONDRI_WIRE_ENUM declares the enumeration
// and its name table from one list, so a value cannot exist without its name:
//
//   ONDRI_WIRE_ENUM(JobState, running, completed, failed, cancelled);
//
// gives `enum class JobState : std::uint8_t`, `kJobStateNames` (the names in
// declaration order) and `wire_name(JobState)`. A value whose name is a C++
// keyword carries one trailing underscore, which its name drops (`new_`
// travels as "new"). Other tables indexed by such an enumeration are built
// with `per_value<E>`, which refuses to compile at the wrong length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ondri::wire_enum_detail {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr std::size_t count_names(std::string_view list) {
  std::size_t n = 1;
  for (char c : list) n += c == ',' ? 1 : 0;
  return n;
}

// The enumerator list as the preprocessor spells it ("a, b,\n c") split into names.
template <std::size_t N>
constexpr std::array<std::string_view, N> split_names(std::string_view list) {
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    std::size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    if (name.ends_with('_')) name.remove_suffix(1);
    out[i] = name;
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  return out;
}

}  // namespace ondri::wire_enum_detail

#define ONDRI_WIRE_ENUM(Name, ...)                                                        \
  enum class Name : std::uint8_t { __VA_ARGS__ };                                         \
  inline constexpr std::array k##Name##Names =                                            \
      ::ondri::wire_enum_detail::split_names<::ondri::wire_enum_detail::count_names(      \
          #__VA_ARGS__)>(#__VA_ARGS__);                                                   \
  constexpr std::string_view wire_name(Name v) {                                          \
    return k##Name##Names[static_cast<std::size_t>(v)];                                   \
  }                                                                                       \
  constexpr std::size_t enum_value_count(Name) { return k##Name##Names.size(); }          \
  constexpr const std::array<std::string_view, k##Name##Names.size()>& wire_names(Name) { \
    return k##Name##Names;                                                                \
  }                                                                                       \
  static_assert(k##Name##Names.back() != "", #Name " has a value without a name")

namespace ondri {

// How many values E has (found through E's own namespace).
template <typename E>
inline constexpr std::size_t kValueCount = enum_value_count(E{});

// A table with one entry per value of E, in declaration order:
// `per_value<WowFlavor, int>({0, 2, 3, 1, 4})`.
template <typename E, typename T, std::size_t N>
requires(N == kValueCount<E>) constexpr std::array<T, N> per_value(const T (&entries)[N]) {
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = entries[i];
  return out;
}

// The value whose wire name is `wire`, matched exactly.
template <typename E>
constexpr std::optional<E> from_wire(std::string_view wire) {
  const auto& names = wire_names(E{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == wire) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace ondri
