// Clones a character with about 200 MiB of SavedVariables (its account's
// included) onto a character of another account that already has its own,
// and compares it in the same run with what a user would do by hand: `cp -a`
// of the same files onto the target, plus the time of the restore point the
// clone takes first (written alone, with the same request). Each side runs on
// a fresh copy of the installation, three times; the medians are compared.
// Fails (exit 1) unless the clone takes at most twice that sum.
//
// Then the memory of a clone whose account SavedVariables file alone is
// --file-mb MB (200 by default; the profile switch rewrites it): the clone
// runs in a child process of its own, beside `cp -a` of the same files, each
// with its peak memory. Fails (exit 1) when the clone's peak reaches 256 MiB.
//
//   clone_bench [--keep DIR] [--mb N] [--file-mb N]
//   clone_bench --clone GAME ACCOUNT REALM SOURCE TARGET   one clone (one account)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backup_engine/backup_engine.hpp"
#include "bench_support.hpp"
#include "character_clone/clone_files.hpp"
#include "character_clone/run.hpp"
#include "fixtures/fixtures.hpp"
#include "path_rules/storage.hpp"
#include "support/fs/fs.hpp"

namespace cl = ondri::character_clone;
using namespace bench;

namespace {

// The game folder as the engines take it.
ondri::path_rules::InstallationPath checked(const std::filesystem::path& game) {
  return ondri::path_rules::InstallationPath::check(game.string()).value();
}

int run_clone(const std::vector<std::string>& args) {
  const cl::CharacterCloneRequest request{
      {args[2], args[3], args[4]}, {args[2], args[3], args[5]}, false, {}};
  auto at = cl::check_clone_start(args[1], request);
  if (!at) {
    fmt::print(stderr, "clone: {}\n", at.error().message);
    return 2;
  }
  auto r = cl::clone_character_ui(*at, request);
  if (!r) {
    fmt::print(stderr, "clone: {}\n", r.error().message);
    return 2;
  }
  fmt::print(
      "  copied {} files ({:.1f} MiB), {} SavedVariables switched, restore point {:.1f} MiB\n",
      r->copiedFiles, in_mib(r->copiedBytes), r->profileKeyFiles, in_mib(r->backup.sizeBytes));
  return 0;
}

// One account SavedVariables file of `mb` MB onto another character of the
// account, in a child, and `cp -a` of the same files; their peak memory. The
// fixture is made by ondri-fixture, in a child too: a child's peak counts
// from this process's size when it starts.
bool measure_large_file(const stdfs::path& root, std::uint64_t mb) {
  const stdfs::path base = root / "large";
  stdfs::remove_all(base);
  const auto fixture_tool = ondri::fs::current_executable().value().parent_path() / "ondri-fixture";
  const ChildRun made = run_shell(
      shell_quote(fixture_tool.string()) + " " + shell_quote((base / "pristine").string()) +
          fmt::format(" --accounts 1 --realms 1 --characters 2 --addons 1 --sv-bytes {} "
                      "--no-leftovers",
                      mb * 1000 * 1000),
      {.capture_stdout = true});
  const auto at = made.out.find("gamePath: ");
  if (made.status != 0 || at == std::string::npos) {
    fmt::print("FAIL: ondri-fixture failed ({})\n", made.status);
    return false;
  }
  const stdfs::path game(made.out.substr(at + 10, made.out.find('\n', at) - at - 10));
  // Its one account and the first two characters of its realm.
  const auto first_folder = [](const stdfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir))
      if (e.is_directory() && e.path().filename() != "SavedVariables")
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::string account = first_folder(game / "WTF/Account").at(0);
  const std::string realm = first_folder(game / "WTF/Account" / account).at(0);
  const auto characters = first_folder(game / "WTF/Account" / account / realm);
  const cl::CharacterCloneRequest request{
      {account, realm, characters.at(0)}, {account, realm, characters.at(1)}, false, {}};
  std::uint64_t largest = 0;
  for (const auto& e : stdfs::directory_iterator(game / "WTF/Account" / account / "SavedVariables"))
    largest = std::max<std::uint64_t>(largest, e.file_size());
  const auto planned = cl::collect_clone_files(checked(game), request);

  // What a user would do instead: copy the character's files by hand.
  const stdfs::path theirs = base / "cp";
  run_shell("cp -a " + shell_quote(game.string()) + " " + shell_quote(theirs.string()));
  std::string cmd;
  for (const auto& f : planned.characterFiles) {
    const auto to = theirs / f.targetRelative;
    cmd += "mkdir -p " + shell_quote(to.parent_path().string()) + " && cp -a " +
           shell_quote(f.source.string()) + " " + shell_quote(to.string()) + " && ";
  }
  cmd += "true";
  for (const auto& f : planned.characterFiles) warm_page_cache(f.source);
  const ChildRun cp = run_shell(cmd);

  const stdfs::path ours = base / "ours";
  run_shell("cp -a " + shell_quote(game.string()) + " " + shell_quote(ours.string()));
  const ChildRun clone =
      spawn_self({"--clone", ours.string(), account, realm, characters.at(0), characters.at(1)},
                 {.program_dir = base / "program"});
  fmt::print("one account SavedVariables file of {:.1f} MiB (the profile switch rewrites it):\n",
             in_mib(largest));
  fmt::print("  cp -a of the character's files {:.2f} s, peak memory {:.1f} MiB\n", cp.seconds,
             cp.peak_mib());
  fmt::print("  clone {:.2f} s ({:.2f} s CPU), peak memory {:.1f} MiB\n", clone.seconds,
             clone.cpu_seconds, clone.peak_mib());
  stdfs::remove_all(base);
  if (clone.status != 0 || cp.status != 0) {
    fmt::print("FAIL: a run failed (clone {}, cp {})\n", clone.status, cp.status);
    return false;
  }
  if (clone.peak_mib() >= 256.0) {
    fmt::print("FAIL: the clone's peak memory reaches 256 MiB\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 6 && args[0] == "--clone") return run_clone(args);
  const auto keep = option(args, "--keep");
  const std::uint64_t mb = option_u64(args, "--mb", 200);
  const stdfs::path root = bench_root(keep, "clone");
  // First, while this process is small.
  const bool memory_ok = measure_large_file(root, option_u64(args, "--file-mb", 200));
  const stdfs::path pristine = root / "pristine";
  const stdfs::path work = root / "work";
  const stdfs::path marker = pristine / ".bench-fixture";

  // 48 AddOns: an account file each, a character file for some, sized so the
  // source's account and character SavedVariables sum to about `mb` MiB.
  ondri::fixtures::FixtureSpec spec{.accounts = 2, .realms = 1, .characters = 2, .addons = 48};
  spec.savedvariables_bytes = (mb << 20) / 52;
  if (!stdfs::exists(marker)) {
    stdfs::remove_all(pristine);
    const auto made = ondri::fixtures::build_installation(pristine, spec);
    std::FILE* f = std::fopen(marker.c_str(), "w");
    std::fputs(made.game_path.lexically_relative(pristine).c_str(), f);
    std::fclose(f);
  }
  std::string rel_game;
  {
    std::FILE* f = std::fopen(marker.c_str(), "r");
    char buf[4096] = {};
    const auto n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    rel_game.assign(buf, n);
  }
  const stdfs::path game = work / rel_game;
  ondri::path_rules::set_program_dir_override(root / "program");

  // The first character of the first account onto the first of the second.
  auto fresh_copy = [&] {
    stdfs::remove_all(work);
    stdfs::remove_all(root / "program");
    if (run_shell("cp -a " + shell_quote(pristine.string()) + " " + shell_quote(work.string()))
            .status != 0)
      std::exit(2);
  };
  fresh_copy();
  std::vector<std::string> accounts;
  for (const auto& e : stdfs::directory_iterator(game / "WTF/Account"))
    if (e.is_directory() && e.path().filename() != "SavedVariables")
      accounts.push_back(e.path().filename().string());
  std::sort(accounts.begin(), accounts.end());
  auto first_character = [&](const std::string& account) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& realm : stdfs::directory_iterator(game / "WTF/Account" / account)) {
      if (!realm.is_directory() || realm.path().filename() == "SavedVariables") continue;
      for (const auto& c : stdfs::directory_iterator(realm.path()))
        found.emplace_back(realm.path().filename().string(), c.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return ondri::CharacterTarget{account, found.at(0).first, found.at(0).second};
  };
  const cl::CharacterCloneRequest request{
      first_character(accounts.at(0)), first_character(accounts.at(1)), true, {}};

  const auto planned = cl::collect_clone_files(checked(game), request);
  std::uint64_t bytes = 0, sv_bytes = 0, files = 0;
  std::map<stdfs::path, std::vector<stdfs::path>> by_folder;
  for (const auto* list : {&planned.characterFiles, &planned.accountFiles}) {
    for (const auto& f : *list) {
      bytes += f.size;
      ++files;
      if (f.targetRelative.find("/SavedVariables/") != std::string::npos) sv_bytes += f.size;
      by_folder[f.target.parent_path()].push_back(f.source);
    }
  }
  fmt::print("clone: {} files, {:.1f} MiB ({:.1f} MiB of SavedVariables), {} onto {}\n", files,
             in_mib(bytes), in_mib(sv_bytes), request.source.characterName,
             request.target.characterName);

  std::vector<double> cp_times, backup_times, clone_times;
  std::uint64_t archive_bytes = 0, switched = 0;
  for (int round = 0; round < 3; ++round) {
    fresh_copy();
    {
      const auto backup_request = cl::clone_backup_request(checked(game), request);
      const auto start = Clock::now();
      auto entry = ondri::backup_engine::create_files_backup(checked(game), backup_request);
      backup_times.push_back(seconds_since(start));
      if (!entry) {
        fmt::print(stderr, "restore point: {}\n", entry.error().message);
        return 2;
      }
      archive_bytes = entry->sizeBytes;
    }
    {
      const auto start = Clock::now();
      for (const auto& [folder, sources] : by_folder) {
        std::string cmd = "mkdir -p " + shell_quote(folder.string()) + " && cp -a";
        for (const auto& s : sources) cmd += " " + shell_quote(s.string());
        cmd += " " + shell_quote(folder.string());
        if (run_shell(cmd).status != 0) return 2;
      }
      cp_times.push_back(seconds_since(start));
    }
    fresh_copy();
    {
      const auto start = Clock::now();
      std::map<cl::ClonePhase, double> reached;
      cl::set_clone_step_hook([&](cl::ClonePhase phase, std::uint64_t) {
        reached.try_emplace(phase, seconds_since(start));
      });
      auto result = cl::clone_character_ui(checked(game), request);
      cl::set_clone_step_hook(nullptr);
      const double end = seconds_since(start);
      fmt::print(
          "  round {}: plan {:.3f} s, restore point {:.3f} s, copy {:.3f} s, switch and layout "
          "{:.3f} s\n",
          round + 1, reached[cl::ClonePhase::backingUp],
          reached[cl::ClonePhase::copying] - reached[cl::ClonePhase::backingUp],
          reached[cl::ClonePhase::switchingProfiles] - reached[cl::ClonePhase::copying],
          end - reached[cl::ClonePhase::switchingProfiles]);
      clone_times.push_back(seconds_since(start));
      if (!result) {
        fmt::print(stderr, "clone: {}\n", result.error().message);
        return 2;
      }
      switched = result->profileKeyFiles;
    }
  }
  const double cp = median(cp_times), backup = median(backup_times), clone = median(clone_times);
  const double peer = cp + backup;
  fmt::print("cp -a:          {:7.3f} s\n", cp);
  fmt::print("restore point:  {:7.3f} s ({:.1f} MiB archive)\n", backup, in_mib(archive_bytes));
  fmt::print("cp -a + point:  {:7.3f} s\n", peer);
  fmt::print("clone:          {:7.3f} s ({} SavedVariables switched), {:.2f}x\n", clone, switched,
             clone / peer);
  fmt::print("load:           {}\n", load_note());
  if (!keep) stdfs::remove_all(root);
  if (clone > 2 * peer) {
    fmt::print("FAIL: the clone takes more than twice cp -a plus its restore point\n");
    return 1;
  }
  return memory_ok ? 0 : 1;
}
