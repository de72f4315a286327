// For window tests: a display to run on. Uses $DISPLAY when set, otherwise
// starts a private Xvfb server for the rest of the test process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ondri::framework::testing {

inline bool& private_display_flag() {
  static bool started = false;
  return started;
}

// False when no display can be had (Xvfb is not installed or never came up).
inline bool ensure_display() {
  static int state = -1;
  if (state >= 0) return state == 1;
  const char* d = std::getenv("DISPLAY");
  if (d && *d) return (state = 1) == 1;
  // Parallel tests each start their own server. The server picks a number no
  // other server holds (it takes the lock file atomically) and writes it to
  // the pipe once it listens, so two tests never end up on one display.
  int fds[2];
  if (pipe(fds) != 0) return (state = 0) == 1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return (state = 0) == 1;
  }
  // A loaded machine can take a while to start it; the number comes or the
  // pipe closes when the server ends.
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 60'000) <= 0) break;
    char buffer[16];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return (state = 0) == 1;
  }
  const std::string display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  private_display_flag() = true;
  static pid_t server = pid;
  std::atexit([] {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  });
  return (state = 1) == 1;
}

// True when the display is a server of this test process's own, so a test may
// move the pointer without disturbing anyone's desktop.
inline bool display_is_private() { return ensure_display() && private_display_flag(); }

}  // namespace ondri::framework::testing
