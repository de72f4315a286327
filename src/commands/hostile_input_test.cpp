// Commands under hostile argument text, through the real dispatcher and
// engines: a path that holds a NUL, and JSON nested far deeper than any
// record. Each is a clear error answer; nothing is created or changed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "commands/dispatch.hpp"
#include "commands/runtime.hpp"
#include "commands/test_host.hpp"
#include "path_rules/storage.hpp"
#include "support/json/json.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::commands {
namespace {

// The runtime and its host are shared by the whole suite, while each test gets its own temporary
// folder, because GoogleTest builds a new fixture object per test.
class HostileInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_command_runtime(host_); }
  static void TearDownTestSuite() { stop_command_runtime(); }

  void SetUp() override {
    // Points the program folder into the temporary one, so that tree() also covers what the
    // engines would put there, such as program/Backups.
    path_rules::set_program_dir_override(tmp_.path() / "program");
    // A small installation with one account, realm and character. The paths must exist, so that a
    // refusal comes from the NUL and not from a missing folder; the contents are only filler.
    for (const char* f :
         {"Wow.exe", "WTF/Config.wtf", "WTF/Account/ACC/SavedVariables/Foo.lua",
          "WTF/Account/ACC/Realm/Char/bindings-cache.wtf", "Interface/AddOns/Foo/Foo.toc"})
      tmp_.write(std::string("World of Warcraft/_retail_/") + f, "x");
    tmp_.write("picture.png", "png");
  }
  // The override is set outside the fixture object, so it would otherwise still name this test's
  // folder after that is gone.
  void TearDown() override { path_rules::set_program_dir_override(std::nullopt); }

  // Makes the asynchronous dispatcher look like a plain call. The promise lives on this stack
  // frame and the responder holds a reference to it, which works because get() blocks until the
  // answer is set. A second answer to the same call would make set_value throw.
  static Answer call(std::string name, std::string args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    Invocation inv{std::move(name), std::move(args), "main",
                   [&p](Answer a) { p.set_value(std::move(a)); }};
    EXPECT_TRUE(commands::invoke_handler(std::move(inv)));
    return f.get();
  }

  std::string game() const { return (tmp_.path() / "World of Warcraft/_retail_").string(); }
  // Every file and folder below the temporary folder, to prove nothing changed.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_.path()))
      out.push_back(e.path().string());
    // Directory iteration has no specified order, so two listings can only be compared once
    // sorted.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Static because the runtime starts before the first fixture object exists and stops after the
  // last one.
  static inline FakeHost host_;
  ondri::testing::TempDir tmp_;
};

// The JSON text of a string whose value ends in a NUL and a way out of the folder.
std::string with_nul(const std::string& path) {
  // The explicit length of 9 counts the NUL and the eight characters after it; without it the
  // string would end at the NUL and add nothing. Code that treats the value as a C string sees
  // only path, which often exists, so a command that missed the NUL could act on a real file. The
  // result carries its own quotes and is pasted into the JSON bare.
  return json::quote(path + std::string("\0/../tail", 9));
}

// Each row puts a NUL into a path argument or a selection field and names the error expected back.
// Rows that use g keep the game folder valid, so that the refusal has to come from the other
// argument.
TEST_F(HostileInput, APathHoldingANulIsRefusedWithTheEnginesOwnInvalidPathError) {
  const std::string g = json::quote(game());
  const std::string bad_game = with_nul(game());
  const std::string backup = with_nul((tmp_.path() / "program/Backups").string());
  // Names a file beside the game folder, since game() has no trailing slash: _retail_.ondri, which
  // SetUp does not create.
  const std::string package = with_nul(game() + ".ondri");
  const std::string picture = with_nul((tmp_.path() / "picture.png").string());
  // Both parameters are raw JSON. extra lands right after the description, so it must start with
  // its own comma: passing ,"bannerPath":"x" gives "description":"","bannerPath":"x"}.
  // saved_variables becomes the content of the array, so it must already be quoted. Doubled braces
  // are literal ones to fmt.
  auto selection = [](std::string_view extra, std::string_view saved_variables = "") {
    return fmt::format(
        R"({{"addonDirectories":[],"savedVariablePaths":[{}],"includeSettings":true,"profileName":"P","description":""{}}})",
        saved_variables, extra);
  };
  // Starts with a comma and closes the outer object, so it has to be the last piece appended.
  const std::string import_rest =
      R"(,"selection":{"addons":true,"savedVariables":true,"settings":true}})";
  // The three closing braces end target, request and the whole argument object. Char is the
  // character SetUp made; Other has no folder, so creating one would show in tree().
  const std::string clone_rest =
      R"(,"request":{"source":{"accountName":"ACC","realmName":"Realm","characterName":"Char"},)"
      R"("target":{"accountName":"ACC","realmName":"Realm","characterName":"Other"}}})";
  struct Case {
    std::string name;
    std::string args;
    std::string code;  // empty: a plain string answer
  };
  // The expected code depends on which argument is bad, not just on the command:
  // start_wow_export_profile answers invalidInstallationPath for the game folder, exportFailed for
  // a screenshot or banner, and invalidExportArchive for carryPicturesFrom.
  const Case cases[] = {
      {"detect_wow_installations_in_path", R"({"path":)" + bad_game + "}",
       "invalidInstallationPath"},
      {"launch_world_of_warcraft", R"({"gamePath":)" + bad_game + "}", ""},
      {"scan_wow_addons", R"({"gamePath":)" + bad_game + "}", "invalidInstallationPath"},
      {"scan_wow_wtf", R"({"gamePath":)" + bad_game + "}", "invalidInstallationPath"},
      {"read_enabled_addons",
       R"({"gamePath":)" + bad_game +
           R"(,"accountName":"ACC","realmName":"Realm","characterName":"Char"})",
       "readFailed"},
      {"estimate_wow_export_size",
       R"({"gamePath":)" + bad_game + R"(,"selection":)" + selection("") + "}",
       "invalidInstallationPath"},
      {"start_wow_export_profile",
       R"({"gamePath":)" + bad_game + R"(,"selection":)" + selection("") + "}",
       "invalidInstallationPath"},
      {"export_wow_profile", R"({"gamePath":)" + bad_game + "}", "invalidInstallationPath"},
      {"list_wow_exports", R"({"gamePath":)" + bad_game + "}", "invalidInstallationPath"},
      {"open_wow_exports_folder", R"({"gamePath":)" + bad_game + "}", "invalidInstallationPath"},
      {"open_wow_exports_folder", R"({"gamePath":)" + g + R"(,"exportPath":)" + package + "}",
       "invalidExportArchive"},
      {"delete_wow_export", R"({"gamePath":)" + g + R"(,"exportPath":)" + package + "}",
       "invalidExportArchive"},
      {"read_wow_export_thumbnail", R"({"gamePath":)" + g + R"(,"exportPath":)" + package + "}",
       "invalidExportArchive"},
      {"read_wow_export_banner", R"({"gamePath":)" + g + R"(,"exportPath":)" + package + "}",
       "invalidExportArchive"},
      {"read_wow_export_screenshots", R"({"gamePath":)" + g + R"(,"exportPath":)" + package + "}",
       "invalidExportArchive"},
      {"read_profile_screenshot_preview", R"({"picturePath":)" + picture + "}", "exportFailed"},
      {"estimate_wow_export_size",
       R"({"gamePath":)" + g + R"(,"selection":)" +
           selection("", with_nul("WTF/Account/ACC/SavedVariables/Foo.lua")) + "}",
       "exportFailed"},
      {"start_wow_export_profile",
       R"({"gamePath":)" + g + R"(,"selection":)" +
           selection(R"(,"screenshotPaths":[)" + picture + "]") + "}",
       "exportFailed"},
      {"start_wow_export_profile",
       R"({"gamePath":)" + g + R"(,"selection":)" + selection(R"(,"bannerPath":)" + picture) + "}",
       "exportFailed"},
      {"start_wow_export_profile",
       R"({"gamePath":)" + g + R"(,"selection":)" +
           selection(R"(,"carryPicturesFrom":)" + package) + "}",
       "invalidExportArchive"},
      {"estimate_wow_export_size",
       R"({"gamePath":)" + g + R"(,"selection":)" +
           selection(R"(,"scope":{"accountName":)" + with_nul("ACC") + "}") + "}",
       "exportFailed"},
      {"create_wow_backup", R"({"gamePath":)" + bad_game + "}", "invalidInstallationPath"},
      {"start_wow_backup", R"({"gamePath":)" + bad_game + "}", "invalidInstallationPath"},
      {"list_wow_backups", R"({"gamePath":)" + bad_game + "}", "invalidInstallationPath"},
      {"open_wow_backups_folder", R"({"gamePath":)" + bad_game + "}", "invalidInstallationPath"},
      {"restore_wow_backup", R"({"gamePath":)" + g + R"(,"backupPath":)" + backup + "}",
       "backupArchiveMissing"},
      {"delete_wow_backup", R"({"gamePath":)" + g + R"(,"backupPath":)" + backup + "}",
       "backupArchiveMissing"},
      {"analyze_ondri_import",
       R"({"gamePath":)" + g + R"(,"packagePath":)" + with_nul(game() + "/Wow.exe") + import_rest,
       "packageMissing"},
      {"analyze_ondri_import",
       R"({"gamePath":)" + bad_game + R"(,"packagePath":)" + json::quote(game() + "/Wow.exe") +
           import_rest,
       "invalidInstallationPath"},
      {"import_ondri_profile",
       R"({"gamePath":)" + g + R"(,"packagePath":)" + with_nul(game() + "/Wow.exe") +
           R"(,"conflictResolution":"overwrite")" + import_rest,
       "packageMissing"},
      {"import_ondri_profile",
       R"({"gamePath":)" + bad_game + R"(,"packagePath":)" + json::quote(game() + "/Wow.exe") +
           R"(,"conflictResolution":"overwrite")" + import_rest,
       "invalidInstallationPath"},
      {"start_ondri_import",
       R"({"gamePath":)" + g + R"(,"packagePath":)" + with_nul(game() + "/Wow.exe") +
           R"(,"conflictResolution":"skip")" + import_rest,
       "packageMissing"},
      {"start_ondri_import",
       R"({"gamePath":)" + bad_game + R"(,"packagePath":)" + json::quote(game() + "/Wow.exe") +
           R"(,"conflictResolution":"skip")" + import_rest,
       "invalidInstallationPath"},
      {"list_ondri_import_jobs", R"({"gamePath":)" + bad_game + "}", "invalidInstallationPath"},
      {"plan_character_clone", R"({"gamePath":)" + bad_game + clone_rest, "invalidRequest"},
      {"clone_character_ui", R"({"gamePath":)" + bad_game + clone_rest, "invalidRequest"},
      {"start_character_clone", R"({"gamePath":)" + bad_game + clone_rest, "invalidRequest"},
      {"download_profile_pictures",
       R"({"gamePath":)" + bad_game + R"(,"profileId":"p","urls":["https://127.0.0.1:1/a.png"]})",
       "invalidInput"},
      {"extract_package_pictures",
       R"({"gamePath":)" + bad_game + R"(,"profileId":"p","exportPath":)" + package + "}",
       "storage"},
  };
  // Taken once, after SetUp, and compared after every call, so a path that appears or vanishes is
  // reported under the trace of the case that caused it.
  const auto before = tree();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    const Answer a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << a.json;
    auto v = json::parse(a.json);
    // An assertion rather than an expectation, since the lines below dereference v; a failure here
    // ends the test and skips the remaining cases.
    ASSERT_TRUE(v) << a.json;
    if (c.code.empty()) {
      EXPECT_TRUE(v->is_string()) << a.json;
    } else {
      ASSERT_TRUE(v->is_object()) << a.json;
      // Records {code, message} or {kind, message}, or the clone's {kind: message}.
      if (const json::Value* code = v->find("code"))
        EXPECT_EQ(json::decode_string(*code), c.code);
      else if (const json::Value* kind = v->find("kind"))
        EXPECT_EQ(json::decode_string(*kind), c.code);
      else
        EXPECT_NE(v->find(c.code), nullptr) << a.json;
    }
    EXPECT_EQ(tree(), before);
  }
}

TEST_F(HostileInput, ArgumentsNestedDeeperThanTheReaderAllowsAreInvalidArgs) {
  // Deep enough to overflow any recursion over the parsed tree, its
  // destruction included.
  constexpr std::size_t kDepth = 300'000;
  // The brackets balance, so the 600,000 characters are well-formed JSON and depth is the only
  // reason to refuse them.
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  const Answer a = call("scan_wow_wtf", R"({"gamePath":)" + deep + "}");
  EXPECT_FALSE(a.ok);
  // Shows the path of the error: Args keeps the reader's message, reading gamePath throws it, and
  // invalid_args_text puts "invalid args" in front. The output is cut to 200 characters in case
  // the answer echoes the huge input.
  EXPECT_NE(a.json.find("invalid args"), std::string::npos) << a.json.substr(0, 200);
  EXPECT_NE(a.json.find("nesting"), std::string::npos) << a.json.substr(0, 200);
}

}  // namespace
}  // namespace ondri::commands
