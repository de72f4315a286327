// The key-value store, deep links and scheme registration, the link opener's
// rule and the single-instance hand-over.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "framework/links.hpp"
#include "framework/single_instance.hpp"
#include "framework/store.hpp"
#include "support/fs/fs.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::framework {
namespace {

using ondri::testing::read_all;
using ondri::testing::TempDir;

// The second store shares nothing with the first but the folder, so what it returns must have gone
// through the file.
TEST(Store, ValuesSurviveASaveAndAFreshStore) {
  TempDir dir;
  {
    KeyValueStore store(dir / "data");
    ASSERT_TRUE(store.set("ondri-settings.json", "wowInstallationState", {{"active", "/g"}}));
    ASSERT_TRUE(store.set("ondri-settings.json", "n", 2));
    ASSERT_TRUE(store.save("ondri-settings.json"));
  }
  // Pins the file's exact text: "n" was set last but comes first because keys are written in
  // sorted order, with two blanks of indent and no newline at the end.
  EXPECT_EQ(read_all(dir / "data/ondri-settings.json"),
            "{\n  \"n\": 2,\n  \"wowInstallationState\": {\n    \"active\": \"/g\"\n  }\n}");
  KeyValueStore again(dir / "data");
  EXPECT_EQ(*again.get("ondri-settings.json", "wowInstallationState"),
            nlohmann::json({{"active", "/g"}}));
  // A missing key and a missing file both read as JSON null and not as an error, so a caller
  // cannot tell them from a stored null.
  EXPECT_EQ(*again.get("ondri-settings.json", "missing"), nlohmann::json());
  EXPECT_EQ(*again.get("ondri-profiles.json", "any"), nlohmann::json());
}

TEST(Store, RefusesNamesWithAFolderPart) {
  TempDir dir;
  KeyValueStore store(dir.path());
  // The backslash is refused like the slash, although it is an ordinary character in a Linux file
  // name. The empty name and the two dot names would stand for a folder, not a file.
  for (const char* name : {"", ".", "..", "../x.json", "a/b.json", "a\\b.json"})
    EXPECT_FALSE(store.get(name, "k")) << name;
}

TEST(Store, ADamagedFileIsRefusedAndKept) {
  TempDir dir;
  dir.write("s.json", "{not json");
  KeyValueStore store(dir.path());
  EXPECT_FALSE(store.get("s.json", "k"));
  // save has to fail as well as get: had the store taken the damaged file for an empty one, saving
  // would replace the text the user might still repair.
  EXPECT_FALSE(store.save("s.json"));
  EXPECT_EQ(read_all(dir / "s.json"), "{not json");
}

TEST(Store, AFailedSaveLeavesTheOldFile) {
  TempDir dir;
  dir.write("s.json", "{\"a\": 1}");
  KeyValueStore store(dir.path());
  ASSERT_TRUE(store.set("s.json", "a", 2));
  fs::Faults faults;
  // The fault is set for a rename onto s.json, so the test holds only while save writes the new
  // text elsewhere first and then renames it into place. The old file must stay complete until
  // that last step.
  faults.fail_rename(dir / "s.json");
  EXPECT_FALSE(store.save("s.json"));
  EXPECT_EQ(read_all(dir / "s.json"), "{\"a\": 1}");
}

// The scheme is matched without regard to case and the link comes back as it was written. The two
// slashes are not needed: ondri:p/slug counts. Two links in one command line give none, not the
// first of them.
TEST(DeepLinks, OnlyOneLinkOfTheSchemeCounts) {
  const std::vector<std::string> schemes = {"ondri"};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  } cases[] = {
      {{"/bin/ondri"}, std::nullopt},
      {{"/bin/ondri", "ondri://ui/slug"}, "ondri://ui/slug"},
      {{"/bin/ondri", "ONDRI://p/slug"}, "ONDRI://p/slug"},
      {{"/bin/ondri", "ondri:p/slug"}, "ondri:p/slug"},
      {{"/bin/ondri", "ondri://ui/a", "ondri://ui/b"}, std::nullopt},
      {{"/bin/ondri", "https://ondri.app/ui/a"}, std::nullopt},
      {{"/bin/ondri", "not a url"}, std::nullopt},
      {{"/bin/ondri", "--flag"}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(deep_link_from_args(c.args, schemes), c.link) << c.args.back();
}

// The list starts with a handler for another type, an older handler for ondri and a second
// section. Only the ondri line may change; the rest keeps its text and order.
TEST(DeepLinks, RegistrationWritesTheEntryAndKeepsOtherHandlers) {
  TempDir dir;
  dir.write(
      "config/mimeapps.list",
      "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/ondri=old.desktop\n\n"
      "[Added Associations]\nimage/png=viewer.desktop\n");
  SchemeRegistration r{"/opt/ondri/ondri", "app.ondri.desktop", "Ondri",
                       {"ondri"},          dir / "data",        dir / "config"};
  ASSERT_TRUE(register_url_schemes(r));
  // The entry's file name is the identifier plus .desktop. This identifier already ends in
  // .desktop, hence the doubled ending here and in mimeapps.list.
  auto entry = read_all(dir / "data/applications/app.ondri.desktop.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/ondri/ondri\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/ondri;\n"), std::string::npos) << entry;
  EXPECT_EQ(read_all(dir / "config/mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/ondri=app.ondri.desktop.desktop\n\n"
            "[Added Associations]\nimage/png=viewer.desktop\n");
  // Registering again at the next start changes nothing.
  ASSERT_TRUE(register_url_schemes(r));
  EXPECT_EQ(read_all(dir / "config/mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/ondri=app.ondri.desktop.desktop\n\n"
            "[Added Associations]\nimage/png=viewer.desktop\n");
}

TEST(DeepLinks, AnInstalledProgramLeavesTheEntryToItsPackage) {
  TempDir dir;
  SchemeRegistration standalone{"/home/me/ondri/build/ondri",
                                "app.ondri.desktop",
                                "Ondri",
                                {"ondri"},
                                dir / "data",
                                dir / "config"};
  ASSERT_TRUE(register_url_schemes(standalone));
  ASSERT_TRUE(std::filesystem::exists(dir / "data/applications/app.ondri.desktop.desktop"));
  // The package's entry of the same name lies in the system's folder: the
  // user's own, once written by the standalone copy, would hide it.
  SchemeRegistration installed = standalone;
  installed.executable = "/usr/bin/ondri";
  // With write_entry off, registration removes the entry that the first call wrote but still names
  // it in mimeapps.list, as the check of the list below shows.
  installed.write_entry = false;
  ASSERT_TRUE(register_url_schemes(installed));
  EXPECT_FALSE(std::filesystem::exists(dir / "data/applications/app.ondri.desktop.desktop"));
  EXPECT_EQ(read_all(dir / "config/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/ondri=app.ondri.desktop.desktop\n");
  // An entry of that name the user wrote is theirs.
  const std::string own = "[Desktop Entry]\nType=Application\nName=My Ondri\nExec=ondri %u\n";
  // Same file name, other content: removal cannot go by the name alone, or it would delete this
  // entry too.
  dir.write("data/applications/app.ondri.desktop.desktop", own);
  ASSERT_TRUE(register_url_schemes(installed));
  EXPECT_EQ(read_all(dir / "data/applications/app.ondri.desktop.desktop"), own);
}

TEST(DeepLinks, RegistrationStartsAMissingListAndFailsClearly) {
  TempDir dir;
  SchemeRegistration r{"/opt/ondri", "app.ondri.desktop", "Ondri",
                       {"ondri"},    dir / "data",        dir / "config"};
  ASSERT_TRUE(register_url_schemes(r));
  EXPECT_EQ(read_all(dir / "config/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/ondri=app.ondri.desktop.desktop\n");
  // A plain file where the data folder should be makes creating anything beneath it fail, even for
  // root, which permission bits would not stop.
  dir.write("blocked", "a file, not a folder");
  r.data_home = dir / "blocked";
  EXPECT_FALSE(register_url_schemes(r));
}

TEST(Opener, OpensHttpsOnly) {
  for (const char* ok :
       {"https://www.curseforge.com/wow/addons", "https://example.org", "HTTPS://X.Y/z"})
    EXPECT_TRUE(check_open_url(ok)) << ok;
  for (const char* bad :
       {"http://example.org", "mailto:a@b.c", "tel:123", "file:///etc/passwd",
        "javascript:alert(1)", "https:///nohost", "ondri://ui/x", "", "example.org"})
    EXPECT_FALSE(check_open_url(bad)) << bad;
  // The refused address is part of the error text, so a change of wording shows up here.
  EXPECT_EQ(check_open_url("http://x.y").error(), "Not allowed to open url http://x.y");
}

TEST(DragAndDrop, UriListsBecomeLocalPaths) {
  // Comment lines and addresses that are not file: are dropped, %20 becomes a blank, and the last
  // line counts although no line break follows it.
  EXPECT_EQ(paths_from_uri_list("# comment\r\nfile:///home/u/My%20UI.ondri\r\nhttps://x.y/a\r\n"
                                "file:///tmp/b.zip"),
            (std::vector<std::string>{"/home/u/My UI.ondri", "/tmp/b.zip"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(SingleInstance, ASecondLaunchHandsItsCommandLineToTheFirst) {
  TempDir dir;
  auto first = SingleInstance::acquire(dir.path(), {{"/bin/ondri"}, "/"});
  ASSERT_TRUE(first);
  // acquire has three outcomes: an error, an instance when this launch is the first, or an empty
  // pointer when the command line went to a running one. Hence the two checks, one for the result
  // and one for the pointer in it.
  ASSERT_TRUE(*first);
  std::mutex m;
  std::condition_variable cv;
  // Guarded by m, since the handler may run on another thread than the test.
  std::optional<Handover> got;
  (*first)->serve([&](Handover h) {
    std::lock_guard lock(m);
    got = std::move(h);
    cv.notify_all();
  });
  auto second = SingleInstance::acquire(dir.path(), {{"/bin/ondri", "ondri://ui/x"}, "/home"});
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(*second);  // handed over: this launch ends
  std::unique_lock lock(m);
  // The predicate is tested before the first wait, so a hand-over that came before this point is
  // not missed. The 60 seconds only bound a failing run.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return got.has_value(); }));
  EXPECT_EQ(got->args, (std::vector<std::string>{"/bin/ondri", "ondri://ui/x"}));
  EXPECT_EQ(got->cwd, "/home");
}

TEST(SingleInstance, TheLockIsFreeAgainAfterRelease) {
  TempDir dir;
  auto first = SingleInstance::acquire(dir.path(), {{"/bin/ondri"}, "/"});
  ASSERT_TRUE(first && *first);
  (*first)->release();
  // `first` still exists here, so it is release and not its destructor that frees the lock. A lock
  // still held would give an error or an empty pointer, and both are checked.
  auto next = SingleInstance::acquire(dir.path(), {{"/bin/ondri"}, "/"});
  ASSERT_TRUE(next);
  EXPECT_TRUE(*next);
}

}  // namespace
}  // namespace ondri::framework
