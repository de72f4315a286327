// What the transfer engines' tests share: a game installation and the
// program's folder in a temporary folder, the https stand-in trusted by the
// HTTP client, the log written to a file the test can read, and a way to
// wait for a job without guessing how long it takes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "path_rules/storage.hpp"
#include "standin/storage_standin.hpp"
#include "support/http/http.hpp"
#include "support/log/log.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::testing {

class TransferFixture : public ::testing::Test {
 protected:
  TransferFixture() : standin_({.folder = dir_.path() / "ca"}) {
    std::filesystem::create_directories(game());
    path_rules::set_program_dir_override(dir_.path() / "program");
    http::set_ca_file_for_tests(standin_.ca_file());
    log::init({.folder = dir_.path() / "logs", .to_stdout = false});
  }
  ~TransferFixture() override {
    standin_.release();
    http::set_ca_file_for_tests(std::nullopt);
    http::set_limit_cap_for_tests(std::nullopt);
    path_rules::set_program_dir_override(std::nullopt);
  }

  std::filesystem::path game() const { return dir_.path() / "game"; }
  std::string game_path() const { return game().string(); }
  // The game folder as the engines take it.
  path_rules::InstallationPath at() const { return at(game()); }
  static path_rules::InstallationPath at(const std::filesystem::path& folder) {
    return path_rules::InstallationPath::check(folder.string()).value();
  }
  std::string log_text() const {
    const auto f = dir_.path() / "logs" / std::string(log::kLogFileName);
    return std::filesystem::exists(f) ? read_all(f) : std::string();
  }

  // Calls `poll` until `done` holds for its answer (at most 3 minutes: a
  // transfer to the size ceiling under the sanitizers on a busy machine).
  template <typename Poll, typename Done>
  auto wait_for(Poll&& poll, Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    auto value = poll();
    while (!done(value) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      value = poll();
    }
    EXPECT_TRUE(done(value)) << "gave up waiting";
    return value;
  }

  TempDir dir_;
  StorageStandin standin_;
};

// A file of `size` bytes that takes no disk space.
inline void make_sparse_file(const std::filesystem::path& p, std::uint64_t size) {
  std::filesystem::create_directories(p.parent_path());
  write_all(p, "");
  std::filesystem::resize_file(p, size);
}

}  // namespace ondri::testing
