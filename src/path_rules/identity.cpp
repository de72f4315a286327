#include "path_rules/identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "support/text/text.hpp"

namespace ondri::path_rules {
namespace {

// mountinfo writes a space, a tab, a line feed and a back-slash as \ooo.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto oct = [](char c) { return c >= '0' && c <= '7'; };
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      out +=
          static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

// The part of `path` below `base` ("" for `base` itself, else starting with
// '/'), or nothing when `path` does not lie below `base` component-wise.
std::optional<std::string> below(std::string_view path, std::string_view base) {
  if (base == "/") return std::string(path == "/" ? std::string_view() : path);
  if (path == base) return std::string();
  if (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/')
    return std::string(path.substr(base.size()));
  return std::nullopt;
}

std::string joined(std::string_view base, std::string_view rel) {
  if (rel.empty()) return std::string(base);
  if (base == "/") return std::string(rel);
  return std::string(base) + std::string(rel);
}

bool same_object(const fs::Status& a, const fs::Status& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    std::vector<std::string_view> fields;
    while (!line.empty() && fields.size() < 5) {
      const auto sp = line.find(' ');
      fields.push_back(line.substr(0, sp));
      line = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    }
    if (fields.size() < 5) continue;
    MountEntry m;
    for (char c : fields[0]) {
      if (c < '0' || c > '9') {
        m.id = UINT64_MAX;
        break;
      }
      m.id = m.id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (m.id == UINT64_MAX) continue;
    m.device = std::string(fields[2]);
    m.root = unescape(fields[3]);
    m.mountPoint = unescape(fields[4]);
    if (m.root.empty() || m.root[0] != '/' || m.mountPoint.empty() || m.mountPoint[0] != '/')
      continue;
    out.push_back(std::move(m));
  }
  return out;
}

fs::Path path_through_first_mount(const fs::Path& real, const std::vector<MountEntry>& mounts,
                                  const std::function<bool(const fs::Path&)>& same_folder) {
  const std::string p = real.native();
  // The mount `real` is seen through: the deepest mount point above it, the
  // later of two on one point (it covers the earlier).
  const MountEntry* seen = nullptr;
  std::string rel;
  for (const auto& m : mounts) {
    auto r = below(p, m.mountPoint);
    if (!r) continue;
    if (!seen || m.mountPoint.size() >= seen->mountPoint.size()) {
      seen = &m;
      rel = std::move(*r);
    }
  }
  if (!seen) return real;
  // The folder's place inside its file system.
  const std::string inside = joined(seen->root, rel);
  std::vector<const MountEntry*> sharing;
  for (const auto& m : mounts)
    if (m.device == seen->device && below(inside, m.root)) sharing.push_back(&m);
  std::ranges::sort(sharing, {}, &MountEntry::id);
  for (const auto* m : sharing) {
    const fs::Path candidate(joined(m->mountPoint, *below(inside, m->root)));
    if (candidate == real) return real;
    if (same_folder(candidate)) return candidate;
  }
  return real;
}

std::optional<fs::Path> installation_identity_path(const fs::Path& game_path) {
  if (game_path.empty() || game_path.native().find('\0') != std::string::npos) return std::nullopt;
  char buf[PATH_MAX];
  if (::realpath(game_path.c_str(), buf) == nullptr) return std::nullopt;
  const fs::Path real(buf);
  auto here = fs::status(real, fs::Follow::no);
  if (!here || !here->is_directory()) return std::nullopt;
  auto info = fs::read_file("/proc/self/mountinfo", 16ULL << 20);
  if (!info) return real;
  return path_through_first_mount(real, parse_mountinfo(*info), [&](const fs::Path& candidate) {
    // The candidate must be this folder, reached without a link on the way
    // (a link there would make the path depend on where it points later).
    char again[PATH_MAX];
    if (::realpath(candidate.c_str(), again) == nullptr || fs::Path(again) != candidate)
      return false;
    auto st = fs::status(candidate, fs::Follow::no);
    return st && st->is_directory() && same_object(*st, *here);
  });
}

bool has_case_twin(std::string_view text, const fs::Status& folder) {
  // Every spelling that folds alike, walked folder by folder; the walk
  // stops looking at a few dozen, far more than any disk holds.
  constexpr std::size_t kMostSpellings = 64;
  const fs::Path path{std::string(text)};
  std::vector<std::string> names;
  for (const auto& part : path.relative_path()) names.push_back(part.native());
  while (!names.empty() && (names.back().empty() || names.back() == ".")) names.pop_back();
  if (names.empty()) return false;
  std::vector<fs::Path> spellings{path.has_root_path() ? path.root_path() : fs::Path(".")};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const bool last = i + 1 == names.size();
    if (name.empty() || name == "." || name == ".." || last) {
      for (auto& s : spellings) s /= name;
      continue;
    }
    std::vector<fs::Path> next;
    for (const auto& s : spellings) {
      auto entries = fs::list_dir(s, fs::Follow::yes);
      if (!entries) {
        next.push_back(s / name);
        continue;
      }
      for (const auto& e : *entries)
        if (e.status.is_directory() && text::fold_equals(e.name, name) &&
            next.size() < kMostSpellings)
          next.push_back(e.path);
    }
    if (next.empty()) return false;
    spellings = std::move(next);
  }
  for (const auto& s : spellings) {
    auto st = fs::status(s, fs::Follow::yes);
    if (st && st->is_directory() && !same_object(*st, folder)) return true;
  }
  return false;
}

}  // namespace ondri::path_rules
