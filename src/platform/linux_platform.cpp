/*
 * Finds Wine prefixes, lists processes from the proc folder and starts programs with posix_spawnp.
 * Every LinuxPlatform operation asks options_ for fresh options, so a changed setting counts from
 * the next call. start_process runs a program directly or through the Wine runner, and looks for
 * the prefix first by the program's own path, then with prefix_mapping. Starting a program and
 * opening a folder both end in spawn_detached, which reports whether the start worked, not how the
 * program ended.
 */
#include "platform/linux_platform.hpp"

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/fs/fs.hpp"
#include "support/settings/settings.hpp"
#include "support/text/text.hpp"

extern char** environ;

namespace ondri::platform {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so "WINEPREFIX=" doesn't produce an empty path.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::string last_component(std::string_view s) {
  // Cuts at either separator, since names come from Windows paths as well as Linux ones. A path
  // ending in a separator gives an empty string.
  auto cut = s.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? s : s.substr(cut + 1));
}

}  // namespace

std::optional<Path> prefix_mapping(const std::vector<Path>& prefixes, const Path& program) {
  // A relative program is taken from the current directory. If no canonical path can be had, no
  // prefix is reported.
  const auto real = fs::weakly_canonical(std::filesystem::absolute(program));
  if (!real) return std::nullopt;
  const Path& target = *real;
  std::optional<Path> best;
  std::size_t best_depth = 0;
  for (const auto& root : prefixes) {
    const WinePrefix prefix(root);
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      const auto folder = prefix.drive_folder(letter);
      if (!folder) continue;
      // Compares whole path components, not characters, so "/games" is no parent of "/games2". The
      // folder contains the target only if all of its components were matched.
      const auto [end, rest] =
          std::mismatch(folder->begin(), folder->end(), target.begin(), target.end());
      if (end != folder->end()) continue;
      // The deepest drive folder wins, so a drive made for the games beats
      // the Z: drive that every prefix maps to "/"; the first prefix wins ties.
      const auto depth = static_cast<std::size_t>(std::distance(folder->begin(), folder->end()));
      // For "/mnt/games/a.exe", a drive at "/" has depth 1 and one at "/mnt/games" has depth 3, so
      // the latter wins. The strict comparison is what keeps the earlier prefix on a tie.
      if (!best || depth > best_depth) {
        best = root;
        best_depth = depth;
      }
    }
  }
  return best;
}

LinuxOptions LinuxOptions::from_environment() {
  LinuxOptions o;
  const auto program = settings::current();
  if (auto p = env("WINEPREFIX")) o.prefixes.wineprefix = Path(*p);
  if (!program->wine_prefixes.empty()) {
    std::string_view rest = program->wine_prefixes;
    // Empty items are skipped: "/a::/b:" gives "/a" and "/b".
    while (!rest.empty()) {
      auto colon = rest.find(':');
      auto item = rest.substr(0, colon);
      if (!item.empty()) o.prefixes.extra.emplace_back(std::string(item));
      // The last item needs its own case, because npos + 1 wraps to 0 and the loop would never
      // end.
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
  }
  // Without a usable HOME, the user database supplies the home folder.
  if (auto h = env("HOME")) {
    o.prefixes.home = Path(*h);
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    o.prefixes.home = Path(pw->pw_dir);
  }
  o.user = env("USER");
  // An empty setting leaves the default runner or opener in place.
  if (!program->wine_runner.empty()) o.wine_runner = program->wine_runner;
  if (!program->file_opener.empty()) o.file_opener = program->file_opener;
  return o;
}

LinuxPlatform::LinuxPlatform(OptionsSource options) : options_(std::move(options)) {}

std::vector<std::shared_ptr<const WindowsSystem>> LinuxPlatform::windows_systems() {
  const LinuxOptions o = options_();
  std::vector<std::shared_ptr<const WindowsSystem>> out;
  for (auto& p : find_wine_prefixes(o.prefixes)) {
    out.push_back(std::make_shared<WinePrefix>(std::move(p), o.user));
  }
  return out;
}

Result<std::vector<ProcessEntry>> LinuxPlatform::processes() {
  const LinuxOptions o = options_();
  auto entries = fs::list_dir(o.proc_root, fs::Follow::no);
  // Failing to list the folder fails the whole call, while an unreadable file of one process below
  // just costs that process a name.
  if (!entries) {
    return std::unexpected(
        PlatformError{PlatformError::Kind::failed, fs::error_text(entries.error())});
  }
  std::vector<ProcessEntry> out;
  for (const auto& e : *entries) {
    // /proc also holds entries such as "self" and "meminfo"; process folders have all-digit names.
    // The empty test is needed because all_of is true for an empty range.
    if (e.name.empty() ||
        !std::all_of(e.name.begin(), e.name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    ProcessEntry p;
    p.id = static_cast<std::uint32_t>(std::strtoul(e.name.c_str(), nullptr, 10));
    // Drops empty names and repeats, and keeps the order in which the sources are read.
    auto add = [&](std::string name) {
      if (name.empty()) return;
      if (std::find(p.names.begin(), p.names.end(), name) == p.names.end()) {
        p.names.push_back(std::move(name));
      }
    };
    // Wine shows a Windows program's own path as argv[0]; the kernel's short
    // name is cut to 15 bytes, so it comes last.
    if (auto cmdline = fs::read_file(e.path / "cmdline", 1 << 20)) {
      // Arguments are separated by NUL bytes, so c_str() ends the text after argv[0]:
      // "C:\G\a.exe", NUL, "-w" gives "a.exe".
      add(last_component(std::string_view(cmdline->c_str())));
    }
    if (auto exe = fs::read_link(e.path / "exe")) {
      std::string s = exe->string();
      // The kernel adds this 10-character suffix when the running file has been unlinked, for
      // instance by an update.
      if (s.ends_with(" (deleted)")) s.resize(s.size() - 10);
      add(last_component(s));
    }
    if (auto comm = fs::read_file(e.path / "comm", 4096)) {
      std::string c = *comm;
      if (!c.empty() && c.back() == '\n') c.pop_back();
      add(std::move(c));
    }
    if (p.names.empty()) continue;  // gone while we looked
    out.push_back(std::move(p));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ProcessEntry& a, const ProcessEntry& b) { return a.id < b.id; });
  return out;
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const Path& working_dir,
                                                const std::vector<std::string>& env_overrides) {
  std::vector<std::string> env_strings;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    // Names are compared whole, up to '=', so overriding WINEPREFIX leaves a variable like
    // WINEPREFIX2 alone. Dropping the inherited entry avoids two entries of one name in the child.
    bool replaced = std::any_of(
        env_overrides.begin(), env_overrides.end(),
        [&](const std::string& o) { return o.substr(0, o.find('=')) == entry.substr(0, eq); });
    if (!replaced) env_strings.emplace_back(entry);
  }
  env_strings.insert(env_strings.end(), env_overrides.begin(), env_overrides.end());
  std::vector<char*> envp;
  // These pointers lead into env_strings, which must not change from here until the spawn. The
  // same holds for args below.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Applied in the child, so this process keeps its own working directory.
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  sigset_t none;
  sigemptyset(&none);
  // A blocked or ignored signal stays so across exec. The empty mask and the default SIGPIPE keep
  // the child from inheriting such state.
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The mask and the defaults set above take effect only with their flags here.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // Returns the error number directly instead of setting errno. argv must not be empty, since its
  // first entry names the program.
  int rc = posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // start_process compares this text with strerror(ENOENT), so adding words here would break its
  // Wine message.
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  // An ended child stays a zombie until someone waits for it. The thread holds only the pid, so it
  // can outlive this call.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::expected<void, std::string> LinuxPlatform::start_process(const Path& program,
                                                              const Path& working_dir) {
  const LinuxOptions o = options_();
  // Case doesn't matter, so "GAME.EXE" goes through Wine too.
  if (!text::iends_with(program.filename().string(), ".exe")) {
    return spawn_detached({program.string()}, working_dir, {});
  }
  std::vector<std::string> overrides;
  auto prefix = wine_prefix_of(std::filesystem::absolute(program));
  // Tried only when the path itself shows no prefix. If this finds none either, the child keeps
  // any inherited WINEPREFIX.
  if (!prefix) prefix = prefix_mapping(find_wine_prefixes(o.prefixes), program);
  if (prefix) overrides.push_back("WINEPREFIX=" + prefix->string());
  auto started = spawn_detached({o.wine_runner, program.string()}, working_dir, overrides);
  // The game's folder is there (the program was found in it), so a missing file is Wine itself;
  // "No such file or directory" after the game's path would point at the game instead.
  if (!started && started.error() == std::strerror(ENOENT)) {
    return std::unexpected("Wine was not found (" + o.wine_runner +
                           "). Install Wine, or name its program in ONDRI_WINE_RUNNER.");
  }
  return started;
}

std::expected<void, std::string> LinuxPlatform::open_in_file_manager(const Path& folder) {
  const LinuxOptions o = options_();
  // The folder is also the working directory, so one that can't be entered makes the start itself
  // fail.
  return spawn_detached({o.file_opener, folder.string()}, folder, {});
}

}  // namespace ondri::platform
