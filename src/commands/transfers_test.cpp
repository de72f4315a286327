// The eleven cloud-transfer and picture commands through the dispatcher,
// against the https stand-in: the answers' records (members in order) and
// the error form of each family.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "backup_engine/backup_engine.hpp"
#include "commands/dispatch.hpp"
#include "commands/runtime.hpp"
#include "commands/test_host.hpp"
#include "export_engine/package.hpp"
#include "package_download/package_download.hpp"
#include "package_upload/package_upload.hpp"
#include "profile_pictures/test_pictures.hpp"
#include "standin/transfer_fixture.hpp"
#include "support/hash/hash.hpp"

namespace ondri::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::ordered_json;

// Collects the names in iteration order. Json is ordered_json, which keeps the order of the parsed
// text, so ElementsAre on the result checks the member order of a record; a sorting JSON type
// would hide a change.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// The suite shares one host and one runtime, while the job lists are cleared before each test.
// Requests go through invoke_handler as JSON text, so argument decoding and answer shaping are
// tested along with the commands.
class TransferCommands : public ondri::testing::TransferFixture {
 protected:
  static void SetUpTestSuite() { start_command_runtime(host_); }
  static void TearDownTestSuite() { stop_command_runtime(); }
  TransferCommands() {
    package_upload::clear_upload_jobs_for_tests();
    package_download::clear_download_jobs_for_tests();
  }
  ~TransferCommands() override {
    standin_.release();
    wait_quiet("list_package_upload_jobs");
    wait_quiet("list_package_download_jobs");
  }

  // Turns the dispatcher's callback into a return value: the test thread blocks on the future
  // until the answer is set. The callback holds the promise by reference, which works because this
  // frame waits for it.
  static Answer call(const std::string& name, const Json& args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    Invocation inv{name, args.dump(), "main", [&p](Answer a) { p.set_value(std::move(a)); }};
    EXPECT_TRUE(commands::invoke_handler(std::move(inv)));
    return f.get();
  }
  // A refusal is recorded but does not end the test; the error is parsed and returned in place of
  // the result, and the failure text shows it.
  static Json ok(const std::string& name, const Json& args) {
    Answer a = call(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    return Json::parse(a.json);
  }
  // The counterpart of ok() for commands that must fail. A plain message comes back as a JSON
  // string, a structured error as an object.
  static Json refused(const std::string& name, const Json& args) {
    Answer a = call(name, args);
    EXPECT_FALSE(a.ok) << name << ": " << a.json;
    return Json::parse(a.json);
  }

  // Lists the members in record order, which the array form in RequestRecordsAreReadStrictly
  // repeats. The avatar requests are made from it by erasing `target`.
  Json storage(const std::string& object_path, const std::string& target = "package") const {
    return {{"target", target},
            {"supabaseUrl", standin_.base_url()},
            {"supabaseAnonKey", "anon"},
            {"accessToken", "token-1234"},
            {"objectPath", object_path}};
  }
  // Polls the list command until the job has left "running". A job that is not listed gives a null
  // Json, which is_object() turns down, so it is not mistaken for a finished one.
  Json wait_job(const std::string& list, const std::string& id) {
    return wait_for(
        [&] {
          for (const auto& j : ok(list, {{"gamePath", game_path()}}))
            if (j["jobId"] == id) return j;
          return Json();
        },
        [](const Json& j) { return j.is_object() && j["state"] != "running"; });
  }
  // Waits until no listed job of the fixture's game path is running; an empty list passes at once.
  void wait_quiet(const std::string& list) {
    wait_for(
        [&] {
          return ok(list, {{"gamePath", game_path()}});
        },
        [](const Json& l) {
          for (const auto& j : l)
            if (j["state"] == "running") return false;
          return true;
        });
  }
  // Only names the folder, so a test that writes into it has to create it first. at() must give an
  // installation whose exports folder resolves.
  fs::Path exports() const { return *export_engine::installation_exports_dir(at()); }

  // Static because the runtime keeps a reference to the host from SetUpTestSuite to
  // TearDownTestSuite, across the single tests.
  static inline FakeHost host_;
};

TEST_F(TransferCommands, UploadJobRecordsAndTheirErrors) {
  std::filesystem::create_directories(exports());
  ondri::testing::write_all(exports() / "ui.ondri", "package");
  const Json started =
      ok("start_package_upload", {{"gamePath", game_path()},
                                  {"packagePath", (exports() / "ui.ondri").string()},
                                  {"request", storage("user/ui.ondri")}});
  EXPECT_THAT(keys(started),
              ElementsAre("jobId", "gamePath", "packagePath", "fileName", "state", "phase",
                          "progressPercent", "processedBytes", "totalBytes", "startedAtUnix",
                          "finishedAtUnix", "result", "errorMessage"));
  // The start answer has to show the job's first state, whatever the job has done by the time the
  // answer is read.
  EXPECT_EQ(started["state"], "running");
  EXPECT_EQ(started["phase"], "checking");
  EXPECT_EQ(started["progressPercent"], 0);
  // Byte counts travel as decimal strings while the percentage is a number. The file holds
  // "package", seven bytes, so the total is "7" from the start.
  EXPECT_EQ(started["processedBytes"], "0");
  EXPECT_EQ(started["totalBytes"], "7");
  EXPECT_TRUE(started["finishedAtUnix"].is_null());
  EXPECT_TRUE(started["result"].is_null());
  EXPECT_TRUE(started["errorMessage"].is_null());

  const Json done = wait_job("list_package_upload_jobs", started["jobId"]);
  EXPECT_EQ(done["state"], "completed");
  EXPECT_EQ(done["phase"], "done");
  EXPECT_EQ(done["progressPercent"], 100);
  // Null while the job ran, a string once it has ended.
  EXPECT_TRUE(done["finishedAtUnix"].is_string());
  EXPECT_THAT(keys(done["result"]), ElementsAre("objectPath", "sizeBytes", "sha256"));
  EXPECT_EQ(done["result"]["sizeBytes"], "7");
  EXPECT_EQ(done["result"]["sha256"], hash::sha256_hex("package"));

  // Cancelling a finished job is no error: the record comes back with its state still "completed".
  // Only an unknown id is refused.
  const Json cancelled = ok("cancel_package_upload_job", {{"jobId", started["jobId"]}});
  EXPECT_EQ(cancelled["state"], "completed");
  const Json missing = refused("cancel_package_upload_job", {{"jobId", "nope"}});
  EXPECT_EQ(missing,
            Json({{"code", "jobMissing"}, {"message", "No upload with the id nope is known."}}));
  // The file is the one uploaded above, so the object path alone is at fault: "single" has no
  // folder part, unlike "user/ui.ondri".
  const Json empty =
      refused("start_package_upload", {{"gamePath", game_path()},
                                       {"packagePath", (exports() / "ui.ondri").string()},
                                       {"request", storage("single")}});
  EXPECT_EQ(empty, Json({{"code", "invalidRequest"},
                         {"message", "The upload target is not a valid storage path."}}));
}

TEST_F(TransferCommands, DeletingAnObjectAnswersNullOrTheUploadErrorForm) {
  // The object lies in the bucket that the "backup" target stands for; the check after the delete
  // shows that the target chose the right one.
  standin_.put_object("ondri-backups", "user/1-a.zip", "x");
  EXPECT_TRUE(
      ok("delete_package_object", {{"request", storage("user/1-a.zip", "backup")}}).is_null());
  EXPECT_FALSE(standin_.object("ondri-backups", "user/1-a.zip"));
  EXPECT_EQ(
      refused("delete_package_object", {{"request", storage("user/fault-500/a.zip")}}),
      Json({{"code", "uploadFailed"},
            {"message", "500 Internal Server Error: the uploaded file could not be removed."}}));
}

TEST_F(TransferCommands, RequestRecordsAreReadStrictly) {
  // Matches the start of the raw answer text. The leading quote belongs to it because Answer::json
  // holds the message still encoded as a JSON string.
  auto invalid = [](const std::string& key, const std::string& command) {
    return StartsWith("\"invalid args `" + key + "` for command `" + command + "`");
  };
  Json capital = storage("user/a.ondri");
  // Target names are matched by case, so "Package" is not taken for "package".
  capital["target"] = "Package";
  EXPECT_THAT(call("delete_package_object", {{"request", capital}}).json,
              invalid("request", "delete_package_object"));
  // Two members are absent, and the message has to name `target`, the earlier one in record order.
  Json missing = storage("user/a.ondri");
  missing.erase("target");
  missing.erase("accessToken");
  const Answer a = call("delete_package_object", {{"request", missing}});
  EXPECT_THAT(a.json, HasSubstr("missing field `target`"));
  // The record as an array of its members, in order.
  const Json array =
      Json::array({"package", standin_.base_url(), "anon", "token", "user/gone.ondri"});
  // Nothing in this test stores user/gone.ondri, so this also shows that deleting an absent object
  // answers null.
  EXPECT_TRUE(ok("delete_package_object", {{"request", array}}).is_null());
}

TEST_F(TransferCommands, DownloadJobRecordsAndTheirErrors) {
  // A restore point is kept only when it is one: another installation's.
  dir_.write("source/WTF/Config.wtf", "SET a \"1\"\n");
  backup_engine::BackupRequest backup;
  // The source folder holds only WTF/Config.wtf, so the interface part is left out of the backup.
  backup.includeInterface = false;
  const auto made = backup_engine::create_wow_backup(at(dir_.path() / "source"), backup);
  // Ends the test on failure, since `made` is dereferenced below.
  ASSERT_TRUE(made) << made.error().message;
  const auto restore_point = dir_.path() / "restore-point.zip";
  std::filesystem::copy_file(made->backupPath, restore_point);
  standin_.serve("/rp", ondri::testing::Answer{.file = restore_point});
  // Kept as text to compare with the record, which carries byte counts as strings.
  const std::string size = std::to_string(std::filesystem::file_size(restore_point));
  for (const bool null_file_name : {true, false}) {
    Json request = {{"target", "backup"},
                    {"url", standin_.url("/rp")},
                    {"profileName", "Fallback name"},
                    {"version", ""}};
    if (null_file_name) request["fileName"] = nullptr;  // null and absent both mean none
    const Json started =
        ok("start_package_download", {{"gamePath", game_path()}, {"request", request}});
    EXPECT_THAT(
        keys(started),
        ElementsAre("jobId", "gamePath", "fileName", "state", "progressPercent", "processedBytes",
                    "totalBytes", "startedAtUnix", "finishedAtUnix", "result", "errorMessage"));
    // Without a file name the profile name supplies it: "Fallback name" becomes
    // "Fallback-name.zip", its space turned into a hyphen and the empty version adding nothing.
    EXPECT_EQ(started["fileName"], "Fallback-name.zip");
    // The size is not yet known when a download starts, whereas an upload already reports that of
    // its local file.
    EXPECT_EQ(started["totalBytes"], "0");
    const Json done = wait_job("list_package_download_jobs", started["jobId"]);
    EXPECT_EQ(done["state"], "completed");
    EXPECT_THAT(keys(done["result"]),
                ElementsAre("packagePath", "fileName", "sizeBytes", "sha256"));
    EXPECT_EQ(done["result"]["sizeBytes"], size);
  }
  EXPECT_EQ(
      refused(
          "start_package_download",
          {{"gamePath", game_path()},
           {"request",
            {{"target", "package"}, {"url", "http://x"}, {"profileName", "p"}, {"version", "1"}}}}),
      Json(
          {{"code", "invalidRequest"}, {"message", "The download link is not a secure address."}}));
  EXPECT_EQ(refused("cancel_package_download_job", {{"jobId", "x"}}),
            Json({{"code", "jobMissing"}, {"message", "No download with the id x is known."}}));
  // The jobs started above belong to the fixture's game path, so the list for another path must
  // not show them.
  EXPECT_EQ(ok("list_package_download_jobs", {{"gamePath", "/never"}}), Json::array());
}

// The game path becomes the installation at the command, once: a start
// answers the request's own fault before the path's, and a path that names
// no folder lists no jobs.
TEST_F(TransferCommands, AGamePathNamingNoFolderIsRefusedAfterTheRequestsOwnFaults) {
  // Never created, so it names no folder; the refusal repeats the path.
  const std::string missing = (dir_.path() / "missing").string();
  const std::string no_folder =
      "The selected path is not a valid WoW installation directory: " + missing;
  // Differs from `download` below only in its plain http address, so the two rows using them show
  // which fault is answered first.
  Json insecure_download = {{"target", "package"},
                            {"url", "http://127.0.0.1/x"},
                            {"profileName", "UI"},
                            {"version", "1"},
                            {"sha256", std::string(64, 'a')}};
  Json download = insecure_download;
  download["url"] = standin_.url("/x");
  Json unsigned_upload = storage("user/ui.ondri");
  // A token of blanks alone counts as not signed in.
  unsigned_upload["accessToken"] = " ";
  struct Case {
    std::string command;
    Json args;
    std::string message;
  };
  // Each row has the bad game path. The two whose request is sound expect the folder message; the
  // other three add a fault in the request and expect that fault instead.
  const Case cases[] = {
      {"start_package_upload",
       {{"gamePath", missing}, {"packagePath", missing}, {"request", storage("user/ui.ondri")}},
       no_folder},
      {"start_package_upload",
       {{"gamePath", missing}, {"packagePath", missing}, {"request", storage("bad")}},
       "The upload target is not a valid storage path."},
      {"start_package_upload",
       {{"gamePath", missing}, {"packagePath", missing}, {"request", unsigned_upload}},
       "You must be signed in to upload a package."},
      {"start_package_download", {{"gamePath", missing}, {"request", download}}, no_folder},
      {"start_package_download",
       {{"gamePath", missing}, {"request", insecure_download}},
       "The download link is not a secure address."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    const Json r = refused(c.command, c.args);
    EXPECT_EQ(r, Json({{"code", "invalidRequest"}, {"message", c.message}}));
  }
  for (const char* list : {"list_package_upload_jobs", "list_package_download_jobs"})
    EXPECT_EQ(ok(list, {{"gamePath", missing}}), Json::array()) << list;
  EXPECT_TRUE(standin_.requests().empty());
}

TEST_F(TransferCommands, AvatarsAnswerAddressesOrPlainMessages) {
  Json request = storage("user/avatar-1.png");
  request.erase("target");
  request["contentType"] = "image/png";
  request["fileBase64"] = "iVBORw0KGgo=";
  // The answer is the public address of the avatar: the base address, the bucket's public path and
  // the object path.
  EXPECT_EQ(ok("upload_user_avatar", {{"request", request}}),
            standin_.base_url() + "/storage/v1/object/public/ondri-avatars/user/avatar-1.png");
  request["fileBase64"] = "not base64";
  // The space keeps this payload from being decoded. Avatar errors are plain strings, without the
  // code and message members of the upload errors.
  EXPECT_EQ(refused("upload_user_avatar", {{"request", request}}),
            "Avatar upload failed because the file payload could not be decoded.");
  // Puts the readable payload back, so that the 403 is the only fault left.
  request["fileBase64"] = "iVBORw0KGgo=";
  request["objectPath"] = "user/fault-403/avatar-1.png";
  EXPECT_THAT(refused("upload_user_avatar", {{"request", request}}).get<std::string>(),
              StartsWith("Avatar upload failed: 403 Forbidden: "));

  // A removal is the storage record without `target`: four members, with no content type or
  // payload.
  Json removal = storage("user/avatar-1.png");
  removal.erase("target");
  EXPECT_TRUE(ok("delete_user_avatar", {{"request", removal}}).is_null());
  removal["objectPath"] = "user/fault-401/avatar-1.png";
  EXPECT_THAT(refused("delete_user_avatar", {{"request", removal}}).get<std::string>(),
              StartsWith("Avatar cleanup failed: 401 Unauthorized: "));
}

TEST_F(TransferCommands, PictureCommandsAnswerPathsOrTheKindForm) {
  standin_.serve("/pic", ondri::testing::Answer{.headers = {{"Content-Type", "image/webp"}},
                                                .body = profile_pictures::test::webp("w")});
  const Json written =
      ok("download_profile_pictures",
         {{"gamePath", game_path()}, {"profileId", "p-1"}, {"urls", {standin_.url("/pic")}}});
  // Must stop the test on a mismatch, because the next lines read element 0 of the array.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_THAT(written[0].get<std::string>(), HasSubstr("/Pictures/"));
  // The profile id names the folder, the first picture is numbered 01, and the extension agrees
  // with the served WebP type.
  EXPECT_THAT(written[0].get<std::string>(), HasSubstr("/p-1/01.webp"));
  // Picture errors carry `kind` where the transfer errors carry `code`.
  EXPECT_EQ(refused("download_profile_pictures",
                    {{"gamePath", game_path()}, {"profileId", "p-1"}, {"urls", {"http://x/y"}}}),
            Json({{"kind", "invalidInput"}, {"message", "Pictures are only fetched over https."}}));
  // With no addresses to fetch, even an empty profile id is accepted and the answer is an empty
  // list.
  EXPECT_EQ(ok("download_profile_pictures",
               {{"gamePath", game_path()}, {"profileId", ""}, {"urls", Json::array()}}),
            Json::array());
  const Json outside =
      refused("extract_package_pictures",
              {{"gamePath", game_path()}, {"profileId", "p-1"}, {"exportPath", "/nowhere.ondri"}});
  // The export path lies outside the game folder. Only the kind is fixed here; the message is left
  // open.
  EXPECT_EQ(outside["kind"], "storage");
}

}  // namespace
}  // namespace ondri::commands
