/*
 * Turns the text of a Wine registry file into keys with typed values and finds them again without
 * regard to ASCII case. The parser goes line by line: a section header selects the current key,
 * and each value line after it has its name and data decoded and stored there, while lines that
 * cannot be decoded are dropped. Quoted text is gathered as UTF-16 units and converted to UTF-8
 * only once complete, because a character may be spelled as two escaped surrogates. Storing and
 * finding must fold paths through the same function, or keys become unreachable.
 */
#include "platform/wine_registry.hpp"

#include "support/text/text.hpp"

namespace ondri::platform {
namespace {

// Folds a key path for lookup: separators collapsed, no leading or trailing
// separator, ASCII lower case.
std::string fold_key_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') {
      if (!out.empty() && out.back() != '\\') out.push_back('\\');
    } else {
      out.push_back(text::ascii_lower(c));
    }
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// Decodes one UTF-8 sequence at s[i] into UTF-16 units (U+FFFD when broken).
void push_utf8_as_utf16(std::u16string& out, std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // Continuation bytes and the overlong leads 0xC0 and 0xC1 get length 0. Bytes from 0xF5 up land
  // in the three-byte case and are left to the validity check.
  int len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (len == 0 || i + len > s.size() || !text::is_valid_utf8(s.substr(i, len))) {
    out.push_back(u'\uFFFD');
    // Only one byte is skipped, so an intact character right after a broken byte is still decoded.
    ++i;
    return;
  }
  // The mask strips the length marker from the lead byte: 0x1F, 0x0F or 0x07 for two, three or
  // four bytes. For C3 A9 this leaves 3, and the next step gives 3 * 64 + 0x29 = 0xE9.
  char32_t cp = b & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  if (cp >= 0x10000) {
    // Characters above U+FFFF need two units: U+1F600 becomes 0xF600 here, then D83D and DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Reads an escaped string from s[i] up to the unescaped `end` character;
// `i` ends just past it. Nullopt when the line ends first.
std::optional<std::u16string> parse_escaped(std::string_view s, std::size_t& i, char end) {
  std::u16string out;
  while (i < s.size()) {
    char c = s[i];
    if (c == end) {
      ++i;
      return out;
    }
    if (c != '\\') {
      if (static_cast<unsigned char>(c) < 0x80) {
        out.push_back(static_cast<char16_t>(c));
        ++i;
      } else {
        push_utf8_as_utf16(out, s, i);
      }
      continue;
    }
    // A backslash as the last character escapes nothing, so the string counts as unterminated.
    if (++i >= s.size()) return std::nullopt;
    c = s[i++];
    switch (c) {
      case 'a':
        out.push_back(u'\a');
        break;
      case 'b':
        out.push_back(u'\b');
        break;
      case 'e':
        out.push_back(u'\x1b');
        break;
      case 'f':
        out.push_back(u'\f');
        break;
      case 'n':
        out.push_back(u'\n');
        break;
      case 'r':
        out.push_back(u'\r');
        break;
      case 't':
        out.push_back(u'\t');
        break;
      case 'v':
        out.push_back(u'\v');
        break;
      case 'x': {
        unsigned v = 0;
        int n = 0;
        // Stops after four digits, the width of one unit, so that in \x00e9t the t stays text and
        // digits after a full escape are not swallowed. Without digits the escape yields a plain
        // x.
        while (n < 4 && i < s.size() && text::hex_digit(s[i]) >= 0)
          v = v * 16 + text::hex_digit(s[i++]), ++n;
        out.push_back(n ? static_cast<char16_t>(v) : u'x');
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          unsigned v = static_cast<unsigned>(c - '0');
          // Takes at most three octal digits and stops at the first other character: \0D is a NUL
          // followed by D.
          for (int n = 1; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n) {
            v = v * 8 + static_cast<unsigned>(s[i++] - '0');
          }
          out.push_back(static_cast<char16_t>(v));
        } else {
          // Any other escaped character stands for itself, which covers the backslash, the quote
          // and the closing bracket.
          out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
        }
    }
  }
  return std::nullopt;
}

// Commas, blanks and backslashes are skipped wherever they stand, so joined continuation lines
// need no tidying. Digits must come in pairs: "1,02" fails as a whole, while empty input gives
// empty data.
std::optional<std::string> parse_hex_bytes(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ',' || c == ' ' || c == '\t' || c == '\\' || c == '\r') {
      ++i;
      continue;
    }
    if (i + 1 >= s.size() || text::hex_digit(s[i]) < 0 || text::hex_digit(s[i + 1]) < 0)
      return std::nullopt;
    out.push_back(static_cast<char>(text::hex_digit(s[i]) * 16 + text::hex_digit(s[i + 1])));
    i += 2;
  }
  return out;
}

// Joins bytes low half first, so 43 00 3a 00 becomes "C:". NUL units are kept because they
// separate the strings of a list, and an odd last byte is dropped.
std::string utf16le_bytes_to_utf8(std::string_view bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return utf16_to_utf8(units);
}

// The data after '=': a string, str(N):"…", dword:…, hex:… or hex(N):….
std::optional<RegistryValue> parse_data(std::string_view s) {
  RegistryValue v;
  std::size_t i = 0;
  if (s.starts_with("\"")) {
    i = 1;
    auto str = parse_escaped(s, i, '"');
    if (!str) return std::nullopt;
    v.type = reg_type::sz;
    v.data = utf16_to_utf8(*str);
    return v;
  }
  if (s.starts_with("str(")) {
    auto close = s.find("):\"");
    if (close == std::string_view::npos) return std::nullopt;
    // The type is written in hexadecimal. std::stoul throws when there is no number or it is too
    // large, so the caller has to catch.
    auto type = std::stoul(std::string(s.substr(4, close - 4)), nullptr, 16);
    i = close + 3;
    auto str = parse_escaped(s, i, '"');
    if (!str) return std::nullopt;
    v.type = static_cast<std::uint32_t>(type);
    v.data = utf16_to_utf8(*str);
    return v;
  }
  if (s.starts_with("dword:")) {
    // Eight digits at most are read, which is what fits in 32 bits.
    auto digits = s.substr(6, 8);
    std::uint32_t n = 0;
    for (char c : digits) {
      if (text::hex_digit(c) < 0) return std::nullopt;
      n = n * 16 + static_cast<std::uint32_t>(text::hex_digit(c));
    }
    v.type = reg_type::dword;
    // The number is stored as four raw bytes, lowest first: 0000002a becomes 2a 00 00 00.
    for (int k = 0; k < 4; ++k) v.data.push_back(static_cast<char>((n >> (8 * k)) & 0xFF));
    return v;
  }
  if (s.starts_with("hex")) {
    std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::uint32_t type = reg_type::binary;
    if (s.substr(3).starts_with("(")) {
      auto close = s.find(')');
      // A parenthesis that closes only after the colon belongs to the data, not to the type.
      if (close == std::string_view::npos || close > colon) return std::nullopt;
      type =
          static_cast<std::uint32_t>(std::stoul(std::string(s.substr(4, close - 4)), nullptr, 16));
    }
    auto bytes = parse_hex_bytes(s.substr(colon + 1));
    if (!bytes) return std::nullopt;
    v.type = type;
    v.data = reg_type::is_text(type) ? utf16le_bytes_to_utf8(*bytes) : std::move(*bytes);
    return v;
  }
  return std::nullopt;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    // A high surrogate counts only with a low one right behind it: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = U+1F600. Otherwise it is replaced alone and the unit after it is still
    // handled on its own.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      text::append_utf8(out, 0xFFFD);
    } else {
      text::append_utf8(out, u);
    }
  }
  return out;
}

// The pointer refers into `values`, so adding to that vector can invalidate it.
const RegistryValue* RegistryFileKey::value(std::string_view name) const {
  for (const auto& [n, v] : values) {
    if (text::iequals(n, name)) return &v;
  }
  return nullptr;
}

RegistryFile RegistryFile::parse(std::string_view text) {
  RegistryFile file;
  // Points into the map. Elements of an unordered_map stay where they are when it grows, so later
  // insertions do not upset it.
  RegistryFileKey* key = nullptr;
  std::size_t pos = 0;
  auto next_line = [&](std::string& line) {
    if (pos >= text.size()) return false;
    auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    line.assign(text.substr(pos, nl - pos));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = nl + 1;
    return true;
  };
  std::string line;
  while (next_line(line)) {
    if (line.starts_with("#arch=")) {
      file.arch_ = line.substr(6);
      continue;
    }
    if (line.starts_with("[")) {
      std::size_t i = 1;
      auto name = parse_escaped(line, i, ']');
      if (!name) {
        // Without this reset, the values below an unreadable header would be stored in the key
        // before it.
        key = nullptr;
        continue;
      }
      std::string path = utf16_to_utf8(*name);
      // A header that repeats a key in any letter case continues that key, whose path keeps its
      // first spelling. Whatever follows the closing bracket is ignored.
      auto [it, inserted] = file.keys_.try_emplace(fold_key_path(path));
      if (inserted) it->second.path = std::move(path);
      key = &it->second;
      continue;
    }
    if (!key || line.empty()) continue;
    std::string value_name;
    std::size_t i = 0;
    if (line[0] == '"') {
      i = 1;
      auto name = parse_escaped(line, i, '"');
      if (!name) continue;
      value_name = utf16_to_utf8(*name);
    } else if (line[0] == '@') {
      // The name stays empty, which is how the default value is looked up.
      i = 1;
    } else {
      continue;
    }
    if (i >= line.size() || line[i] != '=') continue;
    std::string data = line.substr(i + 1);
    // Hex data that goes on: "…,00,\" then "  00,…" on the next line.
    while (data.starts_with("hex") && !data.empty() && data.back() == '\\') {
      data.pop_back();
      std::string more;
      // The continuation is consumed here, so the outer loop does not see it as a line of its own.
      // If the text ends first, the bytes gathered so far are still used.
      if (!next_line(more)) break;
      data += more;
    }
    std::optional<RegistryValue> value;
    try {
      value = parse_data(data);
    } catch (const std::exception&) {
      value.reset();  // a type number that is no number
    }
    if (!value) continue;
    bool replaced = false;
    for (auto& [n, v] : key->values) {
      if (text::iequals(n, value_name)) {
        // Only the data and type change; the entry keeps its place and the spelling of its first
        // name.
        v = std::move(*value);
        replaced = true;
        break;
      }
    }
    if (!replaced) key->values.emplace_back(std::move(value_name), std::move(*value));
  }
  return file;
}

const RegistryFileKey* RegistryFile::find(std::string_view key_path) const {
  // The result points into this object and must not outlive it.
  auto it = keys_.find(fold_key_path(key_path));
  return it == keys_.end() ? nullptr : &it->second;
}

}  // namespace ondri::platform
