#include "support/writers/writers.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "support/text/text.hpp"

namespace ondri::writers {

namespace {

struct Claim {
  std::string key;
  Writer who;
};

std::mutex g_mutex;
std::map<std::uint64_t, Claim> g_claims;  // guarded by g_mutex
std::uint64_t g_next_id = 1;              // guarded by g_mutex

// Whether `running` keeps `who` from starting on the same installation.
bool excludes(const Writer& running, const Writer& who) {
  if (running.kind == Writer::Kind::clone && who.kind == Writer::Kind::clone)
    return text::fold_equals(running.targetAccount, who.targetAccount);
  return true;
}

}  // namespace

std::string Writer::running_sentence() const {
  switch (kind) {
    case Kind::import:
      return "An import is already running for this installation.";
    case Kind::clone:
      return fmt::format(
          "A clone onto {} is already running ({} \u2192 {}). Wait for it to finish.",
          targetAccount, sourceCharacter, targetCharacter);
    case Kind::restore:
      return fmt::format(
          "A restore of {} is already running for this installation. Wait for it to finish.",
          archiveName);
  }
  return {};
}

std::string installation_key(const fs::Path& game_path) {
  // The folder's identity on disk: a link, a bind mount or any spelling of
  // the path leads to the same pair, and two folders whose names differ
  // only in case are two installations.
  if (auto st = fs::status(game_path, fs::Follow::yes); st && st->is_directory())
    return fmt::format("dev {} ino {}", st->device, st->inode);
  // A folder that cannot be looked at (its writer fails on it soon after)
  // is known by its spelling.
  std::error_code ec;
  fs::Path p = std::filesystem::absolute(game_path, ec).lexically_normal();
  return "path " + text::lossy_utf8(p.native());
}

std::expected<Hold, std::string> claim(const fs::Path& game_path, Writer who) {
  std::string key = installation_key(game_path);
  std::lock_guard lock(g_mutex);
  for (const auto& [id, c] : g_claims) {
    if (c.key == key && excludes(c.who, who)) return std::unexpected(c.who.running_sentence());
  }
  const std::uint64_t id = g_next_id++;
  g_claims.emplace(id, Claim{std::move(key), std::move(who)});
  return Hold(id);
}

Hold::Hold(Hold&& other) noexcept : id_(other.id_) { other.id_ = 0; }

Hold& Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Hold::~Hold() { release(); }

void Hold::release() {
  if (id_ == 0) return;
  std::lock_guard lock(g_mutex);
  g_claims.erase(id_);
  id_ = 0;
}

}  // namespace ondri::writers
