// The WTF scan's answer, written record by record straight into its text.
// A large installation's answer runs to megabytes (one record per
// SavedVariables file, each with its full path); built as a JSON tree first,
// the tree's allocations and its walk cost twice the scan itself. The text is
// byte for byte what `json::compact(to_json(result))` writes (the golden
// answer and the encoder's tests hold both to it).
#include <algorithm>
#include <charconv>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/encode.hpp"
#include "support/text/text.hpp"

namespace ondri::commands {

namespace {

class AnswerText {
 public:
  explicit AnswerText(std::size_t expected) { out_.reserve(expected); }

  std::string take() { return std::move(out_); }

  AnswerText& raw(std::string_view s) {
    out_.append(s);
    return *this;
  }
  AnswerText& key(std::string_view k) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_.append(k);
    out_.append("\":");
    return *this;
  }
  void open(char c) {
    out_.push_back(c);
    first_ = true;
  }
  void close(char c) {
    out_.push_back(c);
    first_ = false;
  }
  // Before each element of an array.
  void element() {
    if (!first_) out_.push_back(',');
    first_ = false;
  }

  void string(std::string_view s) {
    // Runs of characters that need no escape are copied whole.
    static constexpr auto plain = [](unsigned char u) {
      return u >= 0x20 && u != '"' && u != '\\' && u < 0x80;
    };
    const std::size_t at = out_.size();
    out_.push_back('"');
    std::size_t run = 0;
    bool checked = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto u = static_cast<unsigned char>(s[i]);
      if (plain(u)) continue;
      if (u >= 0x80) {
        // Valid UTF-8 goes out as it is; text that is not is written as the
        // JSON writer repairs it.
        if (!checked && !text::is_valid_utf8(s)) {
          out_.resize(at);
          out_.append(json::quote(s));
          return;
        }
        checked = true;
        continue;
      }
      out_.append(s.substr(run, i - run));
      run = i + 1;
      escape(u);
    }
    out_.append(s.substr(run));
    out_.push_back('"');
  }
  void string(const std::string& s) { string(std::string_view(s)); }
  void string(const std::optional<std::string>& s) {
    if (s) {
      string(*s);
    } else {
      out_.append("null");
    }
  }
  void number(std::uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void number(const std::optional<std::uint64_t>& v) {
    if (v) {
      number(*v);
    } else {
      out_.append("null");
    }
  }
  void flag(bool v) { out_.append(v ? "true" : "false"); }

 private:
  void escape(unsigned char u) {
    switch (u) {
      case '"':
        out_.append("\\\"");
        return;
      case '\\':
        out_.append("\\\\");
        return;
      case '\b':
        out_.append("\\b");
        return;
      case '\f':
        out_.append("\\f");
        return;
      case '\n':
        out_.append("\\n");
        return;
      case '\r':
        out_.append("\\r");
        return;
      case '\t':
        out_.append("\\t");
        return;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out_.append("\\u00");
        out_.push_back(kHex[u >> 4]);
        out_.push_back(kHex[u & 0xf]);
      }
    }
  }

  std::string out_;
  bool first_ = true;
};

template <typename T>
void write_list(AnswerText& o, std::string_view key, const std::vector<T>& list);

// The members every WTF file's record starts with.
void write_members(AnswerText& o, const wtf_scanner::WtfFile& f) {
  o.key("accountName").string(f.accountName);
  o.key("realmName").string(f.realmName);
  o.key("characterName").string(f.characterName);
  o.key("fileName").string(f.fileName);
  o.key("filePath").string(f.filePath);
  o.key("sizeBytes").number(f.sizeBytes);
  o.key("modifiedAtUnix").number(f.modifiedAtUnix);
}

void write(AnswerText& o, const wtf_scanner::SavedVariablesFile& f) {
  o.open('{');
  write_members(o, f);
  o.key("owner").open('{');
  o.key("kind").string(wire_name(f.owner.kind));
  o.key("addonFolder").string(f.owner.addonFolder);
  o.close('}');
  o.key("isBackup").flag(f.isBackup);
  o.close('}');
}

void write(AnswerText& o, const wtf_scanner::LayoutFile& f) {
  o.open('{');
  write_members(o, f);
  o.close('}');
}

void write(AnswerText& o, const wtf_scanner::WtfCharacter& c) {
  o.open('{');
  o.key("characterName").string(c.characterName);
  o.key("profilePath").string(c.profilePath);
  o.key("savedVariablesPath").string(c.savedVariablesPath);
  o.key("layoutFileCount").number(c.layoutFileCount);
  o.close('}');
}

void write(AnswerText& o, const wtf_scanner::WtfRealm& r) {
  o.open('{');
  o.key("realmName").string(r.realmName);
  write_list(o, "characters", r.characters);
  o.close('}');
}

void write(AnswerText& o, const wtf_scanner::WtfAccount& a) {
  o.open('{');
  o.key("accountName").string(a.accountName);
  write_list(o, "realms", a.realms);
  o.close('}');
}

// A list of thousands of records (a large installation's character
// SavedVariables) is written in a few parts side by side, joined in order.
constexpr std::size_t kRecordsPerPart = 2048;
constexpr std::size_t kMaxParts = 4;

template <typename T>
void write_list(AnswerText& o, std::string_view key, const std::vector<T>& list) {
  o.key(key).open('[');
  const std::size_t parts = std::min(list.size() / kRecordsPerPart, kMaxParts);
  if (parts < 2) {
    for (const auto& e : list) {
      o.element();
      write(o, e);
    }
    o.close(']');
    return;
  }
  std::vector<std::string> texts(parts);
  auto write_part = [&](std::size_t p) {
    const std::size_t begin = list.size() * p / parts;
    const std::size_t end = list.size() * (p + 1) / parts;
    AnswerText part((end - begin) * 320);
    for (std::size_t i = begin; i < end; ++i) {
      part.element();
      write(part, list[i]);
    }
    texts[p] = part.take();
  };
  std::vector<bool> done(parts, false);
  {
    std::vector<std::jthread> helpers;
    try {
      for (std::size_t p = 1; p < parts; ++p) {
        helpers.emplace_back([&, p] { write_part(p); });
        done[p] = true;
      }
    } catch (const std::system_error&) {
      // The parts no thread took are written here.
    }
    write_part(0);
  }
  for (std::size_t p = 1; p < parts; ++p)
    if (!done[p]) write_part(p);
  for (const auto& t : texts) {
    o.element();
    o.raw(t);
  }
  o.close(']');
}

// About what one file's record takes, so the text is seldom moved as it grows.
std::size_t expected_size(const wtf_scanner::WtfScanResult& r) {
  std::size_t n = 4096;
  const auto& sv = r.savedVariables;
  for (const auto* list : {&sv.globalFiles, &sv.accountFiles, &sv.characterFiles})
    for (const auto& f : *list) n += 256 + f.filePath.size() + 2 * f.fileName.size();
  for (const auto* list : {&r.layoutData.rootFiles, &r.layoutData.characterFiles})
    for (const auto& f : *list) n += 192 + f.filePath.size() + f.fileName.size();
  for (const auto& a : r.characterProfiles.accounts)
    for (const auto& realm : a.realms)
      for (const auto& c : realm.characters) n += 160 + 2 * c.profilePath.size();
  return n;
}

}  // namespace

Answer ok(const wtf_scanner::WtfScanResult& r) {
  AnswerText o(expected_size(r));
  o.open('{');
  o.key("wtfPath").string(r.wtfPath);
  o.key("savedVariables").open('{');
  write_list(o, "globalFiles", r.savedVariables.globalFiles);
  write_list(o, "accountFiles", r.savedVariables.accountFiles);
  write_list(o, "characterFiles", r.savedVariables.characterFiles);
  o.key("totalFileCount").number(r.savedVariables.totalFileCount);
  o.key("totalSizeBytes").number(r.savedVariables.totalSizeBytes);
  o.close('}');
  o.key("characterProfiles").open('{');
  write_list(o, "accounts", r.characterProfiles.accounts);
  o.key("totalCharacterCount").number(r.characterProfiles.totalCharacterCount);
  o.close('}');
  o.key("layoutData").open('{');
  write_list(o, "rootFiles", r.layoutData.rootFiles);
  write_list(o, "characterFiles", r.layoutData.characterFiles);
  o.key("totalFileCount").number(r.layoutData.totalFileCount);
  o.key("totalSizeBytes").number(r.layoutData.totalSizeBytes);
  o.close('}');
  o.close('}');
  return Answer{true, o.take()};
}

}  // namespace ondri::commands
