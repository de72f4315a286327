#pragma once

#include <thread>

namespace ondri::testing {

// Serves a bound cpp-httplib server on a thread of its own and returns once it
// listens: a stop() that comes before the server listens is lost, and the
// thread would then serve for ever and hang the test's join.
template <typename Server>
std::thread serve_in_background(Server& server) {
  std::thread serving([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  return serving;
}

}  // namespace ondri::testing
