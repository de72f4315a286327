// The AddOn catalog's commands end to end through the dispatcher: progress
// messages on the call's channel, the cancel map, the icon cache folder in
// the program's folder, and the errors that come before any request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <mutex>

#include "addon_icons/addon_icons.hpp"
#include "addon_scanner/fingerprint/fingerprint.hpp"
#include "commands/dispatch.hpp"
#include "commands/runtime.hpp"
#include "commands/test_host.hpp"
#include "path_rules/storage.hpp"
#include "support/json/json.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::commands {
namespace {

using ondri::testing::TempDir;
using ::testing::ElementsAre;

// The host and the command runtime are shared by the whole suite, while the temporary folder is
// new for each test. SetUp therefore clears what an earlier test left in the host: messages, hook
// and the closed channel.
class CatalogCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_.channel_prefix = "channel-";
    start_command_runtime(host_);
  }
  static void TearDownTestSuite() { stop_command_runtime(); }
  void SetUp() override {
    sync::MutexLock lock(host_.mutex);
    host_.messages.clear();
    host_.on_message = nullptr;
    host_.channel_open = true;
  }

  // Turns the callback answer into a blocking call. The callback holds a reference to the promise
  // on this stack frame, so the function must not return before the answer is there; waiting on
  // the future ensures that. A command that never answers would hang the test here.
  static Answer call(std::string name, std::string args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    Invocation inv{std::move(name), std::move(args), "main",
                   [&p](Answer a) { p.set_value(std::move(a)); }};
    EXPECT_TRUE(commands::invoke_handler(std::move(inv)));
    return f.get();
  }
  // The channel name begins with the prefix set in SetUpTestSuite, and the expected messages below
  // start with the same "channel-7".
  std::string fingerprint_args(const std::vector<std::string>& names, std::string key = "game-1") {
    json::Json args = {{"gamePath", (dir / "game").string()},
                       {"directoryNames", names},
                       {"jobKey", key},
                       {"onProgress", "channel-7"}};
    return json::compact(args);
  }

  static inline FakeHost host_;
  TempDir dir;
};

TEST_F(CatalogCommands, FingerprintsAnswerSortedRecordsAfterOneProgressMessagePerFolder) {
  dir.write("game/Interface/AddOns/Zed/Zed.toc", "abc");
  dir.write("game/Interface/AddOns/Alpha/Alpha.toc", "");
  // Differs from Zed.toc only in white space. Both folders expect the file value 1621425345 below,
  // so white space must not change a file's fingerprint.
  dir.write("game/Interface/AddOns/Alpha/Core.lua", "a b\tc\r\n");
  host_.channel_open = false;  // a page that is gone costs only the messages
  // The names differ in case from the folders on disk, and "none" has no folder at all. The answer
  // must use the spelling on disk, sort Alpha before Zed although "zed" was asked for first, and
  // leave "none" out.
  Answer a = call("fingerprint_wow_addons", fingerprint_args({"zed", "ALPHA", "none"}));
  ASSERT_TRUE(a.ok) << a.json;
  const std::uint32_t alpha = *addon_scanner::addon_folder_fingerprint({1540447798u, 1621425345u});
  const std::uint32_t zed = *addon_scanner::addon_folder_fingerprint({1621425345u});
  EXPECT_EQ(a.json, fmt::format(R"([{{"directoryName":"Alpha","fingerprint":{}}},)"
                                R"({{"directoryName":"Zed","fingerprint":{}}}])",
                                alpha, zed));
  sync::MutexLock lock(host_.mutex);
  // `completed` counts the folders finished before the current one, so it starts at 0 and no
  // message says that all are done. The missing folder still counts in the total of 3 but gets no
  // message of its own.
  EXPECT_THAT(host_.messages,
              ElementsAre(R"(channel-7 {"completed":0,"total":3,"currentDirectory":"Alpha"})",
                          R"(channel-7 {"completed":1,"total":3,"currentDirectory":"Zed"})"));
}

TEST_F(CatalogCommands, ACancelDuringARunAnswersWhatIsDoneAndTheKeyLeavesTheMap) {
  for (auto name : {"A", "B", "C"})
    dir.write(fmt::format("game/Interface/AddOns/{}/x.lua", name), name);
  // The cancel arrives from the page while the first folder is read.
  host_.on_message = [sent = false]() mutable {
    // Cancels on the first message only; the hook runs again if further messages arrive.
    if (!sent) {
      sent = true;
      addon_scanner::cancel_addon_fingerprint("game-2");
    }
  };
  Answer a = call("fingerprint_wow_addons", fingerprint_args({"A", "B", "C"}, "game-2"));
  ASSERT_TRUE(a.ok) << a.json;
  // The folder being read when the cancel arrives is still finished and answered; B and C are not
  // begun. One opening brace in the whole answer means one record.
  EXPECT_THAT(a.json, ::testing::StartsWith(R"([{"directoryName":"A",)"));
  EXPECT_EQ(std::count(a.json.begin(), a.json.end(), '{'), 1);
  // The run's flag is gone: a flag registered now under the key is a new one
  // that a cancel reaches, and the earlier cancel left it alone.
  auto later = addon_scanner::register_fingerprint_cancel_flag("game-2");
  EXPECT_FALSE(later->load());
  addon_scanner::remove_fingerprint_cancel_flag("game-2");
  // The key has just been removed, so this cancels a run that does not exist, which is answered as
  // a success and not as an error.
  EXPECT_EQ(call("cancel_addon_fingerprint", R"({"jobKey":"game-2"})"), (Answer{true, "null"}));
}

TEST_F(CatalogCommands, FingerprintErrorsAreTheScannersRecords) {
  // The game folder has no Interface/AddOns yet, so the path is refused even though no folder
  // names are asked for. Once the folder exists, the same call answers an empty list.
  Answer a = call("fingerprint_wow_addons", fingerprint_args({}));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json,
            json::compact(json::Json{
                {"code", "invalidInstallationPath"},
                {"message", "The selected path is not a valid WoW installation directory: " +
                                (dir / "game").string()}}));
  std::filesystem::create_directories(dir / "game/Interface/AddOns");
  EXPECT_EQ(call("fingerprint_wow_addons", fingerprint_args({})), (Answer{true, "[]"}));
}

TEST_F(CatalogCommands, IconsComeFromTheCacheInTheProgramFolder) {
  path_rules::set_program_dir_override(dir.path());
  const std::string url = "https://media.forgecdn.net/avatars/1/icon.png";
  // The icon is put in the cache under the name the module itself derives from the URL, so the
  // test needs no download.
  dir.write("addon-icons/" + addon_icons::icon_cache_file_name(url, "png"), "PNG");
  // The same URL is asked for twice, and must give a single record. The plain http address and the
  // one on another host are left out of the answer without making the call fail.
  Answer a = call(
      "load_addon_icons",
      json::compact(json::Json{
          {"iconUrls", {url, url, "http://media.forgecdn.net/x.png", "https://evil.test/x.png"}}}));
  // Taken back before the checks, as later tests in this process would otherwise still get this
  // test's folder.
  path_rules::set_program_dir_override(std::nullopt);
  const std::string file = "/addon-icons/" + addon_icons::icon_cache_file_name(url, "png");
  EXPECT_EQ(a,
            (Answer{true, json::compact(json::Json::array({{{"iconUrl", url}, {"src", file}}}))}));
  EXPECT_EQ(call("load_addon_icons", R"({"iconUrls":[]})").json, "[]");
}

TEST_F(CatalogCommands, RequestsRefusedBeforeSendingAnswerTheirModulesRecords) {
  struct Case {
    std::string name, args, code;
  };
  // The searches fail once with a blank slug and once with none. The webhook test has the right
  // host but no id or token, while the release has a full path on the wrong host.
  const Case cases[] = {
      {"search_curseforge_mods", R"({"apiKey":"","slug":" ","searchFilter":null})",
       "invalidRequest"},
      {"search_curseforge_mods", R"({"apiKey":""})", "invalidRequest"},
      {"match_curseforge_fingerprints", R"({"apiKey":" ","fingerprints":[4294967295]})",
       "invalidRequest"},
      {"fetch_curseforge_mods", R"({"apiKey":"","modIds":[]})", "invalidRequest"},
      {"send_discord_test", R"({"webhookUrl":"https://discord.com/api/webhooks/"})", "invalidUrl"},
      {"send_discord_release",
       R"({"webhookUrl":"https://evil.test/api/webhooks/1/t","release":{"name":"n","version":"v","summary":"s","url":"u"}})",
       "invalidUrl"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    auto v = json::parse(a.json);
    // Asserts, not expectations, because the next lines dereference the parsed value and the found
    // member.
    ASSERT_TRUE(v.has_value()) << a.json;
    ASSERT_NE(v->find("code"), nullptr) << a.json;
    EXPECT_EQ(v->find("code")->as_string(), c.code) << c.name << " " << c.args;
  }
}

}  // namespace
}  // namespace ondri::commands
