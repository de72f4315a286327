// The installation a command names. The page sends a game path as text; the
// command checks it once, where it decodes its arguments, and hands the
// engines this value instead: the text as the page sent it (for messages and
// job records), the folder on the disk, and the installation's folder name in
// the program's data folders. An engine that takes one needs no check of its
// own: a value exists only for a path that led to a folder when it was made.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/fs/fs.hpp"

namespace ondri::path_rules {

class InstallationPath {
 public:
  // The path when it leads to an existing folder (links followed, so a link
  // to the game on another drive passes and one to nothing fails); else
  // "The selected path is not a valid WoW installation directory: <text>",
  // which each engine's command answers with that engine's error code. A
  // text holding a NUL fails without looking at the disk.
  static std::expected<InstallationPath, std::string> check(std::string text);

  // As the page sent it.
  const std::string& text() const { return text_; }
  // The folder on the disk.
  const fs::Path& path() const { return path_; }
  // "<label>-<16 hex digits>" (installation_storage_name of the folder's
  // identity; what earlier builds kept under another name is moved under it
  // when the value is made, adopt_installation_storage).
  const std::string& storage_name() const { return storage_name_; }

  bool operator==(const InstallationPath&) const = default;

 private:
  InstallationPath(std::string text, fs::Path path, std::string storage_name);

  std::string text_;
  fs::Path path_;
  std::string storage_name_;
};

}  // namespace ondri::path_rules
