// ondri-invoke --session as a child process with a pipe each way, for tests
// that send commands through the real command layer and kill the program at
// chosen moments. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "testing/locations.hpp"

extern char** environ;

namespace ondri::testing {

// Owns the child and the parent's two pipe ends. Requests and answers are matched by order alone,
// one line each, so calls must not overlap.
class InvokeSession {
 public:
  using Json = nlohmann::json;

  // The ondri-invoke of the build the tests run from, or nothing.
  static std::optional<std::filesystem::path> program() {
    const auto p = build_dir() / "ondri-invoke";
    if (!std::filesystem::exists(p)) return std::nullopt;
    return p;
  }

  InvokeSession(const std::filesystem::path& invoke, const std::filesystem::path& program_dir,
                const std::filesystem::path& xdg) {
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the child; with a copy of its own input's
    // write end it would never see end of input. The adddup2 copies at 0 and 1 do survive the
    // exec.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> env_text = {"ONDRI_PROGRAM_DIR=" + program_dir.string(),
                                         "XDG_DATA_HOME=" + xdg.string()};
    // Inherited values of the two variables are left out, so that each name appears once, with the
    // value given here.
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      if (!v.starts_with("ONDRI_PROGRAM_DIR=") && !v.starts_with("XDG_DATA_HOME="))
        env_text.emplace_back(v);
    }
    // Points into the strings of env_text, which must not change or grow before the spawn.
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string exe = invoke.string(), flag = "--session";
    char* argv[] = {exe.data(), flag.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~InvokeSession() {
    kill();
    ::close(to_);
    ::close(from_);
  }
  InvokeSession(const InvokeSession&) = delete;
  InvokeSession& operator=(const InvokeSession&) = delete;

  // Blocks until a whole line has come. Gives null when the write falls short or the child ends
  // without answering, and a discarded value when the line is not JSON, as with "Command x not
  // found".
  Json call(const std::string& name, const Json& args) {
    const std::string line = name + " " + args.dump() + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    std::string answer;
    char c;
    while (::read(from_, &c, 1) == 1 && c != '\n') answer += c;
    return answer.empty() ? Json() : Json::parse(answer, nullptr, false);
  }
  // SIGKILL leaves the child no chance to clean up. The wait reaps it, and pid_ = -1 makes a
  // second call, such as the destructor's, do nothing.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

}  // namespace ondri::testing
