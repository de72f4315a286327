/*
 * Sorts command names by their form and answers whether a window's content may call one. The two
 * questions are separate: a name can have the form of a framework command and still be granted to
 * no window. Grants are kept per window label and compared as exact text, without wildcards, and
 * whatever was not granted is refused. The default set is built through the same grant call, and
 * two helpers word the refusals.
 */
#include "framework/acl.hpp"

#include <array>

namespace ondri::framework {

// Only the part before the first dot is compared; the operation is not checked. So "window.close"
// and "window.anything" both pass, while "close" has no dot and ".close" has an empty service that
// matches no name.
bool is_framework_command(std::string_view name) {
  // The count must equal the number of names: with a larger one the spare elements would be empty
  // strings, and ".close" would pass.
  static constexpr std::array<std::string_view, 15> kServices = {
      "app",     "deep_link", "event", "fs",   "image",   "menu",    "opener", "path",
      "process", "resources", "store", "tray", "updater", "webview", "window"};
  auto dot = name.find('.');
  // The second test refuses an empty operation: in "fs." the dot is at 2 and the size is 3, so 3
  // >= 3 holds.
  if (dot == std::string_view::npos || dot + 1 >= name.size()) return false;
  auto service = name.substr(0, dot);
  for (auto s : kServices)
    if (s == service) return true;
  return false;
}

// The first grant for a label creates its set; granting the same command again changes nothing.
void PermissionSets::grant(std::string label, std::string command) {
  sets_[std::move(label)].insert(std::move(command));
}

// An unknown label is refused like a missing command. The std::less<> comparators of map and set
// allow the lookup by string_view without building strings.
bool PermissionSets::allows(std::string_view label, std::string_view command) const {
  auto set = sets_.find(label);
  return set != sets_.end() && set->second.contains(command);
}

// Tells a window without any grants from one whose set merely lacks a command, which allows()
// answers alike.
bool PermissionSets::has_set(std::string_view label) const { return sets_.contains(label); }

// Only "main" receives grants, so for another label has_set() stays false until someone calls
// grant(). A new framework operation that pages need must be added to this list, or allows()
// refuses it.
PermissionSets PermissionSets::defaults() {
  PermissionSets p;
  // Of the window service only the title bar's operations, the drags by the
  // window's edges and read-only queries; nothing that moves, resizes, hides
  // or shows a window from script without the user's pointer.
  for (const char* c : {"window.minimize",
                        "window.toggle_maximize",
                        "window.close",
                        "window.start_dragging",
                        "window.start_resize_dragging",
                        "window.is_maximized",
                        "window.is_minimized",
                        "window.is_focused",
                        "window.is_visible",
                        "window.inner_size",
                        "window.outer_size",
                        "window.inner_position",
                        "window.outer_position",
                        "window.scale_factor",
                        "window.title",
                        "deep_link.get_current",
                        "store.load",
                        "store.get",
                        "store.set",
                        "store.save",
                        "store.has",
                        "store.delete",
                        "store.keys",
                        "store.clear",
                        "store.reload",
                        "store.entries",
                        "fs.folder_stamp",
                        "opener.open_url",
                        "updater.check",
                        "updater.download_and_install",
                        "updater.stop",
                        "process.restart",
                        "app.version",
                        "app.name",
                        "app.identifier"})
    p.grant("main", c);
  return p;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace ondri::framework
