// For window tests: a display to run on. Uses $DISPLAY when set, otherwise
// starts a private Xvfb server for the rest of the test process.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ondri::framework::testing {

// False when no display can be had (Xvfb is not installed).
inline bool ensure_display() {
  static int state = -1;
  if (state >= 0) return state == 1;
  const char* d = std::getenv("DISPLAY");
  if (d && *d) return (state = 1) == 1;
  int fds[2];
  if (pipe(fds) != 0) return (state = 0) == 1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[32] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (pid < 0 || n <= 0) return (state = 0) == 1;
  std::string display = ":" + std::string(buf, static_cast<std::size_t>(n));
  while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
  setenv("DISPLAY", display.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  static pid_t server = pid;
  std::atexit([] { kill(server, SIGTERM); waitpid(server, nullptr, 0); });
  return (state = 1) == 1;
}

}  // namespace ondri::framework::testing
