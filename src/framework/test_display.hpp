// For window tests: a display to run on. Uses $DISPLAY when set, otherwise
// starts a private Xvfb server for the rest of the test process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ondri::framework::testing {

inline bool& private_display_flag() {
  static bool started = false;
  return started;
}

// False when no display can be had (Xvfb is not installed).
inline bool ensure_display() {
  static int state = -1;
  if (state >= 0) return state == 1;
  const char* d = std::getenv("DISPLAY");
  if (d && *d) return (state = 1) == 1;
  // Parallel tests each start their own server; each picks a display number
  // from its process id and moves on when that one is taken.
  pid_t pid = -1;
  std::string display;
  for (int attempt = 0; attempt < 30 && display.empty(); ++attempt) {
    const int number = 300 + static_cast<int>((getpid() * 7 + attempt * 131) % 4000);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    if (access(lock.c_str(), F_OK) == 0) continue;
    const std::string name = ":" + std::to_string(number);
    pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) return (state = 0) == 1;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    for (int wait = 0; wait < 200; ++wait) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      if (access(socket.c_str(), F_OK) == 0) {
        display = name;
        break;
      }
      usleep(25 * 1000);
    }
    if (display.empty() && pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  if (display.empty()) return (state = 0) == 1;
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
