/*
 * Works out per-user folders from the environment, with fixed fallbacks where a variable is unset
 * or not absolute. The data and config folders are only computed as paths. The runtime folder is
 * also created and then checked, so its caller gets either a folder private to this user or an
 * error text.
 */
#include "framework/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ondri::framework {
namespace {

std::filesystem::path home() {
  const char* h = std::getenv("HOME");
  return h && *h ? std::filesystem::path(h) : std::filesystem::path("/tmp");
}

std::filesystem::path env_dir(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // Relative values are invalid by the base-directory rules and are ignored.
  if (v && *v == '/') return v;
  return home() / fallback;
}

}  // namespace

std::filesystem::path xdg_data_home() { return env_dir("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path xdg_config_home() { return env_dir("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path user_data_dir(std::string_view identifier) {
  return xdg_data_home() / std::string(identifier);
}

std::expected<std::filesystem::path, std::string> user_runtime_dir(std::string_view identifier) {
  std::filesystem::path dir;
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  if (rt && *rt == '/')
    dir = std::filesystem::path(rt) / std::string(identifier);
  else
    dir =
        std::filesystem::path("/tmp") / (std::string(identifier) + "-" + std::to_string(getuid()));
  // A folder that is already there is no error yet; the check below decides whether it will do.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("cannot create " + dir.string() + ": " + std::strerror(errno));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link here fails S_ISDIR even when it points to a
  // folder. Mode 0750 leaves 050 under the mask and is refused.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0)
    return std::unexpected(dir.string() + " is not a private folder of this user");
  return dir;
}

}  // namespace ondri::framework
