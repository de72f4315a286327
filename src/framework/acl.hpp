// Permission sets: which of the framework's own commands the content of each
// window may call. The program's own commands are not listed here; they are
// matched by the command dispatcher, and only the window "main" may send them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace ondri::framework {

// A framework command is "<service>.<operation>" with one of the framework's
// service names; the program's commands are snake_case words without a dot.
bool is_framework_command(std::string_view name);

class PermissionSets {
 public:
  void grant(std::string label, std::string command);
  bool allows(std::string_view label, std::string_view command) const;
  bool has_set(std::string_view label) const;

  // The one set of the program: window "main" and the commands its pages use.
  static PermissionSets defaults();

 private:
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> sets_;
};

// "Command {} not allowed by ACL" / "Command {} not found"
std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace ondri::framework
