/*
 * Keeps JSON objects in memory, one for each store file, and works on them under a single mutex.
 * Most operations lock, then call open, which checks the name and reads the file on first use.
 * Changes stay in memory until save writes the whole object; reload goes the other way and
 * replaces the memory copy with the disk's. Each cached document is a JSON object, which the key
 * lookups rely on.
 */
#include "framework/store.hpp"

#include "support/fs/fs.hpp"

namespace ondri::framework {
namespace {

// Accepts a bare file name only, so a store cannot lie outside the folder: "a/b" and ".." are
// refused, "a..b" passes. A zero byte would cut the path short in system calls.
std::expected<void, std::string> check_name(std::string_view file) {
  if (file.empty() || file == "." || file == ".." ||
      file.find_first_of("/\\") != std::string_view::npos ||
      file.find('\0') != std::string_view::npos)
    return std::unexpected("invalid store path " + std::string(file));
  return {};
}

}  // namespace

std::expected<nlohmann::json, std::string> KeyValueStore::read(std::string_view file) {
  auto path = folder_ / std::string(file);
  auto text = fs::read_file(path, 64ull << 20);
  if (!text) {
    // A missing file counts as an empty store and is not created here. Other read errors are
    // passed on, so an unreadable file is not mistaken for an empty one.
    if (text.error() == std::errc::no_such_file_or_directory) return nlohmann::json::object();
    return std::unexpected("failed to read store " + std::string(file) + ": " +
                           text.error().message());
  }
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  // A damaged file is not thrown away: the store refuses it, and the next save
  // would only replace it after the page wrote new values on purpose.
  if (doc.is_discarded() || !doc.is_object())
    return std::unexpected("store " + std::string(file) + " does not hold a JSON object");
  return doc;
}

// The pointer leads into files_, so use it only while the mutex is held. A failed read is not
// cached, and the next call tries the disk again.
std::expected<nlohmann::json*, std::string> KeyValueStore::open(std::string_view file) {
  if (auto ok = check_name(file); !ok) return std::unexpected(ok.error());
  auto it = files_.find(file);
  if (it == files_.end()) {
    auto doc = read(file);
    if (!doc) return std::unexpected(doc.error());
    it = files_.emplace(std::string(file), std::move(*doc)).first;
  }
  return &it->second;
}

std::expected<void, std::string> KeyValueStore::load(std::string_view file) {
  sync::MutexLock lock(mutex_);
  auto doc = open(file);
  if (!doc) return std::unexpected(doc.error());
  return {};
}

std::expected<nlohmann::json, std::string> KeyValueStore::get(std::string_view file,
                                                              std::string_view key) {
  sync::MutexLock lock(mutex_);
  auto doc = open(file);
  if (!doc) return std::unexpected(doc.error());
  auto it = (*doc)->find(key);
  // A missing key gives null, just like a stored null; has tells the two apart.
  return it == (*doc)->end() ? nlohmann::json() : *it;
}

std::expected<bool, std::string> KeyValueStore::has(std::string_view file, std::string_view key) {
  sync::MutexLock lock(mutex_);
  auto doc = open(file);
  if (!doc) return std::unexpected(doc.error());
  return (*doc)->contains(key);
}

std::expected<void, std::string> KeyValueStore::set(std::string_view file, std::string key,
                                                    nlohmann::json value) {
  sync::MutexLock lock(mutex_);
  auto doc = open(file);
  if (!doc) return std::unexpected(doc.error());
  (**doc)[std::move(key)] = std::move(value);
  return {};
}

std::expected<bool, std::string> KeyValueStore::erase(std::string_view file, std::string_view key) {
  sync::MutexLock lock(mutex_);
  auto doc = open(file);
  if (!doc) return std::unexpected(doc.error());
  auto it = (*doc)->find(key);
  // Erasing an absent key is no error; false says that nothing changed.
  if (it == (*doc)->end()) return false;
  (*doc)->erase(it);
  return true;
}

std::expected<std::vector<std::string>, std::string> KeyValueStore::keys(std::string_view file) {
  sync::MutexLock lock(mutex_);
  auto doc = open(file);
  if (!doc) return std::unexpected(doc.error());
  std::vector<std::string> out;
  for (auto it = (*doc)->begin(); it != (*doc)->end(); ++it) out.push_back(it.key());
  return out;
}

std::expected<nlohmann::json, std::string> KeyValueStore::entries(std::string_view file) {
  sync::MutexLock lock(mutex_);
  auto doc = open(file);
  if (!doc) return std::unexpected(doc.error());
  // Starts as an array so that an empty store gives [] and not null. {"a":1,"b":2} becomes
  // [["a",1],["b",2]].
  auto out = nlohmann::json::array();
  for (auto it = (*doc)->begin(); it != (*doc)->end(); ++it) out.push_back({it.key(), it.value()});
  return out;
}

// Empties the memory copy only; the file keeps its old content until save.
std::expected<void, std::string> KeyValueStore::clear(std::string_view file) {
  sync::MutexLock lock(mutex_);
  auto doc = open(file);
  if (!doc) return std::unexpected(doc.error());
  **doc = nlohmann::json::object();
  return {};
}

std::expected<void, std::string> KeyValueStore::reload(std::string_view file) {
  sync::MutexLock lock(mutex_);
  if (auto ok = check_name(file); !ok) return ok;
  // Read before the assignment, so a failure leaves the cached document as it was. Success drops
  // unsaved changes.
  auto doc = read(file);
  if (!doc) return std::unexpected(doc.error());
  files_[std::string(file)] = std::move(*doc);
  return {};
}

std::expected<void, std::string> KeyValueStore::save(std::string_view file) {
  sync::MutexLock lock(mutex_);
  // A store not yet in memory is read first, so a damaged file makes save fail here, before
  // anything is written.
  auto doc = open(file);
  if (!doc) return std::unexpected(doc.error());
  if (auto made = fs::create_directories(folder_); !made)
    return std::unexpected("failed to create the store folder: " + made.error().message());
  // Strings that are not valid UTF-8 are written with U+FFFD in place of the bad bytes instead of
  // throwing; the memory copy keeps them.
  auto text = (*doc)->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto w = fs::write_file_atomic(folder_ / std::string(file), text); !w)
    return std::unexpected("failed to save store " + std::string(file) + ": " +
                           w.error().message());
  return {};
}

}  // namespace ondri::framework
