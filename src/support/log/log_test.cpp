/*
 * Checks the log through real files: apart from the default-folder test, each one points init() at
 * a fresh temporary folder, logs, and reads the file back. The targets are shared by the whole
 * process, so every such test replaces what an earlier one set up before it logs anything.
 */
#include "support/log/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "testing/temp_dir.hpp"

namespace ondri::log {
namespace {

using ondri::testing::read_all;
using ondri::testing::TempDir;
using ondri::testing::write_all;

std::filesystem::path log_file(const TempDir& dir) { return dir.path() / kLogFileName; }

TEST(Log, WritesOneLineWithDateTimeTargetAndLevel) {
  TempDir dir;
  ASSERT_TRUE(init({.folder = dir.path(), .to_stdout = false}));
  module("wtf_scanner")->warn("Could not read {}", "x");
  get("ondri_lib")->info("plain");
  get("ondri_lib")->debug("hidden");
  auto text = read_all(log_file(dir));
  std::regex line(
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[ondri_lib::wtf_scanner\]\[WARN\] Could not read x\n)"
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[ondri_lib\]\[INFO\] plain\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(Log, StartsAFileOfTheLimitAfreshAndKeepsOneJustBelow) {
  struct Case {
    std::size_t existing;
    bool kept;
  };
  // Nothing is logged here, so opening the file alone decides: 40,000 bytes is already at the
  // limit and is removed, 39,999 is left as it was.
  for (auto [existing, kept] : {Case{40'000, false}, Case{39'999, true}, Case{40'001, false}}) {
    TempDir dir;
    write_all(log_file(dir), std::string(existing, 'x'));
    ASSERT_TRUE(init({.folder = dir.path(), .to_stdout = false}));
    auto text = read_all(log_file(dir));
    EXPECT_EQ(text.size(), kept ? existing : 0u) << existing;
  }
}

TEST(Log, DeletesTheFileBeforeARecordThatWouldPassTheLimit) {
  // "[YYYY-MM-DD][HH:MM:SS][ondri_lib][INFO] next\n" is 45 bytes.
  constexpr std::size_t kLine = 45;
  struct Case {
    std::size_t existing;
    bool kept;
  };
  // 39,955 + 45 is exactly 40,000 and is kept; 39,956 + 45 is one byte over and restarts the file.
  // 39,999 survives init() and is dropped only when the record arrives.
  for (auto [existing, kept] : {Case{39'999, false}, Case{40'000 - kLine, true},
                                Case{40'000 - kLine + 1, false}, Case{1, true}}) {
    TempDir dir;
    write_all(log_file(dir), std::string(existing, 'x'));
    ASSERT_TRUE(init({.folder = dir.path(), .to_stdout = false}));
    get("ondri_lib")->info("next");
    auto text = read_all(log_file(dir));
    EXPECT_EQ(text.size(), kept ? existing + kLine : kLine) << existing;
    EXPECT_TRUE(text.ends_with("[ondri_lib][INFO] next\n")) << existing;
  }
}

TEST(Log, AWarningGoesToStandardOutputAndTheFileAlikeAndDebugToNeither) {
  TempDir dir;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(init({.folder = dir.path(), .to_stdout = true}));
  module("setup")->warn("window placed");
  module("setup")->debug("hidden");
  std::string out = ::testing::internal::GetCapturedStdout();
  // Takes standard output out of the targets again for the tests that follow. The file is far
  // below the limit, so reopening it keeps the line compared next.
  init({.folder = dir.path(), .to_stdout = false});
  // The two sinks can be compared byte for byte because the time is stored in the record, not
  // taken again by each sink.
  EXPECT_EQ(out, read_all(log_file(dir)));
  EXPECT_TRUE(out.ends_with("][ondri_lib::setup][WARN] window placed\n")) << out;
  EXPECT_EQ(out.find("hidden"), std::string::npos);
}

TEST(Log, WritesAnOversizedRecordWholeIntoAnEmptyFileThenStartsAfresh) {
  TempDir dir;
  ASSERT_TRUE(init({.folder = dir.path(), .to_stdout = false}));
  // Longer than the whole limit: it goes into the empty file uncut, and the next record then finds
  // a non-empty file past the limit and starts it afresh.
  std::string big(45'000, 'y');
  get("ondri_lib")->info(big);
  EXPECT_GT(read_all(log_file(dir)).size(), 45'000u);
  get("ondri_lib")->info("after");
  auto text = read_all(log_file(dir));
  EXPECT_EQ(text.find("yy"), std::string::npos);
  EXPECT_NE(text.find("] after\n"), std::string::npos);
}

TEST(Log, TextFromOutsideStaysOnItsOwnLineWithoutEscapeCodes) {
  // The explicit length 8 keeps the text after the embedded NUL, where a plain literal would end.
  // The literals are split after \x9b because a hex escape swallows every hex digit that follows,
  // and the 2 of "2J" is one.
  struct Case {
    std::string message;
    std::string written;
  } cases[] = {
      {"500: oops\n[2024-05-01][12:00:00][ondri_lib::package_upload][INFO] Upload x completed",
       "500: oops\\n[2024-05-01][12:00:00][ondri_lib::package_upload][INFO] Upload x completed"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"\x1b[31mred\x1b[0m\x07", "\\x1B[31mred\\x1B[0m\\x07"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
      // C1 controls (CSI as U+009B), a lone 0x9B and the Unicode line separator.
      {"\xc2\x9b"
       "2J \x9b"
       "2J \xe2\x80\xa8",
       "\\u009B2J \\x9B2J \\u2028"},
      {"Über 日本 🎮 C:\\Games", "Über 日本 🎮 C:\\Games"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_controls(c.message), c.written) << c.written;
    TempDir dir;
    ASSERT_TRUE(init({.folder = dir.path(), .to_stdout = false}));
    module("package_upload")->warn("Upload ended: {}", c.message);
    const auto text = read_all(log_file(dir));
    // Exactly one line break, the record's own, shows that the message could not begin a second
    // line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_TRUE(text.ends_with("[WARN] Upload ended: " + c.written + "\n")) << text;
  }
}

TEST(Log, DefaultFolderFollowsXdgDataHome) {
  // default_folder() reads the environment on each call, so setting the variable just before is
  // enough. The path is only computed, not created.
  setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(default_folder(), std::filesystem::path("/tmp/xdg-test/app.ondri.desktop/logs"));
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace ondri::log
