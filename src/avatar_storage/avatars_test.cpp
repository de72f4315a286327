/*
 * Runs uploads and removals of pictures against the fixture's server and checks both ends: what
 * the caller gets back and which requests the server recorded. The helpers build requests aimed at
 * that server, and a test then stores an object, scripts an answer or picks a path that makes the
 * server fail in a chosen way. Where a refusal must come before any network use, the test requires
 * that the list of requests is empty.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "avatar_storage/avatar_storage.hpp"
#include "standin/transfer_fixture.hpp"

namespace ondri::avatar_storage {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kToken = "eyJ.user-access-token.sig";
constexpr const char* kKey = "sb_publishable_key_of_project";

class AvatarTest : public ondri::testing::TransferFixture {
 protected:
  // The base address ends in '/' here but not in removal, so the upload tests also show that the
  // slash is not doubled in the final address. The default payload is the eight-byte PNG
  // signature.
  AvatarUploadRequest upload(std::string path, std::string base64 = "iVBORw0KGgo=") const {
    return {standin_.base_url() + "/", kKey,        kToken,
            std::move(path),           "image/png", std::move(base64)};
  }
  AvatarDeleteRequest removal(std::string path) const {
    return {standin_.base_url(), kKey, kToken, std::move(path)};
  }
};

TEST_F(AvatarTest, StoresThePictureAndAnswersItsPublicAddress) {
  auto r = upload_user_avatar(upload("/user-1/avatar-1700000000000.png"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, standin_.base_url() +
                    "/storage/v1/object/public/ondri-avatars/user-1/avatar-1700000000000.png");
  auto stored = standin_.object("ondri-avatars", "user-1/avatar-1700000000000.png");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->content, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(stored->content_type, "image/png");
  auto seen = standin_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/storage/v1/object/ondri-avatars/user-1/avatar-1700000000000.png");
  // ElementsAre compares the order as well as the names, so adding or moving a header in the
  // upload breaks this test.
  EXPECT_THAT(seen[0].header_names(),
              ElementsAre("Host", "User-Agent", "apikey", "Authorization", "cache-control",
                          "Content-Type", "Content-Length"));
  EXPECT_EQ(seen[0].header("cache-control"), "max-age=3600");
  // Without this header the upload does not ask Supabase storage to overwrite an object that
  // already has the name.
  EXPECT_FALSE(seen[0].header("x-upsert"));
}

TEST_F(AvatarTest, APayloadThatIsNotCanonicalBase64IsNotSent) {
  // Several rules are covered: no content, missing padding, white space, the '-' of the URL
  // alphabet, unused bits that are set, padding before the last group and too much padding. The
  // two payloads with white space are 13 characters long, so their length alone refuses them.
  for (const char* payload : {"", "iVBORw0KGgo", "iVBORw0K\nGgo=", "iVBO Rw0KGgo=", "iVBORw0KGg-=",
                              "QR==", "QUI=QUI=", "Q==="}) {
    SCOPED_TRACE(payload);
    auto r = upload_user_avatar(upload("user/avatar-1.png", payload));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, AvatarUploadError::Kind::payloadUndecodable);
  }
  EXPECT_TRUE(standin_.requests().empty());
  EXPECT_EQ(decode_base64_strict("QQ=="), "A");
  EXPECT_EQ(decode_base64_strict("QUI="), "AB");
  EXPECT_EQ(decode_base64_strict("QUJD"), "ABC");
  // The values 62, 63, 62, 63 join to the bytes fb ff bf, which covers the last two characters of
  // the alphabet and bytes above 0x7f.
  EXPECT_EQ(decode_base64_strict("+/+/"), "\xfb\xff\xbf");
}

TEST_F(AvatarTest, PassingFailuresAreRetriedAndRefusalsAreNot) {
  struct Case {
    const char* path;
    std::size_t requests;
    std::optional<std::string> message;
  };
  // The "fault-" part of a path selects the server's answer. "503x2" fails twice and then accepts,
  // hence 3 requests; the lasting 500 uses up all 4 attempts and their pauses; 403 and 413 stop
  // after 1. A case without a message expects success.
  const Case cases[] = {
      {"user/fault-503x2/avatar-1.png", 3, std::nullopt},
      {"user/fault-403/avatar-1.png", 1, "403 Forbidden: {\"statusCode\":\"403\""},
      {"user/fault-500/avatar-1.png", 4, "500 Internal Server Error: "},
      {"user/fault-413/avatar-1.png", 1, "413 Payload Too Large: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The server's record spans the whole test, so it is emptied to count this case alone.
    standin_.clear_requests();
    auto r = upload_user_avatar(upload(c.path));
    EXPECT_EQ(standin_.requests().size(), c.requests);
    if (!c.message) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, AvatarUploadError::Kind::failed);
      EXPECT_THAT(r.error().message, HasSubstr(*c.message));
    }
  }
}

TEST_F(AvatarTest, RemovingAPictureThatIsGoneSucceeds) {
  standin_.put_object("ondri-avatars", "user/banner-1.jpg", "x");
  EXPECT_TRUE(delete_user_avatar(removal("user/banner-1.jpg")));
  EXPECT_FALSE(standin_.object("ondri-avatars", "user/banner-1.jpg"));
  // The object is already gone, and the second removal must still report success.
  EXPECT_TRUE(delete_user_avatar(removal("user/banner-1.jpg")));
  auto failing = delete_user_avatar(removal("user/fault-403/banner-1.jpg"));
  ASSERT_FALSE(failing);
  EXPECT_THAT(failing.error(), HasSubstr("403 Forbidden: "));
  auto seen = standin_.requests();
  // Two removals and a single try for the 403, which is not retried.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "DELETE");
  // A removal has no body, so the headers that describe content are absent.
  EXPECT_THAT(seen[0].header_names(), ElementsAre("Host", "User-Agent", "apikey", "Authorization"));
}

TEST_F(AvatarTest, TheTokenNeverLeavesForAnInsecureAddressOrIntoAMessage) {
  auto insecure = upload(std::string("user/avatar-1.png"));
  insecure.supabaseUrl = "http://backend.example";
  auto r = upload_user_avatar(insecure);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "The backend address must be an https address.");
  auto d = delete_user_avatar({"http://backend.example", kKey, kToken, "user/a.png"});
  ASSERT_FALSE(d);
  EXPECT_TRUE(standin_.requests().empty());
  // This answer repeats the token in its body, the way by which it could reach an error message.
  // The message and the log are both searched for it.
  standin_.script("POST", "/storage/v1/object/ondri-avatars/user/echo.png",
                  {ondri::testing::Answer{.status = 400, .body = std::string("token ") + kToken}});
  auto echoed = upload_user_avatar(upload("user/echo.png"));
  ASSERT_FALSE(echoed);
  EXPECT_THAT(echoed.error().message, Not(HasSubstr(kToken)));
  EXPECT_THAT(log_text(), Not(HasSubstr(kToken)));
}

// The page derives a removal's path from a public address that the backend
// stores and anybody's row may hold: a path that would leave the avatars
// bucket never goes out with the user's token.
TEST_F(AvatarTest, PathsThatWouldLeaveTheAvatarsBucketAreRefusedBeforeSending) {
  // Besides paths that climb with "..", the list has a "." part, a query, a fragment, a path of
  // one component, an empty component and a backslash. Both functions must refuse each of them
  // with the same message.
  for (const char* path :
       {"../ondri-profile-packages/victim/pkg.ondri", "../../../../rest/v1/profiles?select=*",
        "user/../../ondri-backups/victim/b.zip", "user/./avatar-1.png", "user/avatar-1.png?x=1",
        "user/avatar-1.png#frag", "single.png", "user//avatar-1.png", "user\\avatar-1.png"}) {
    SCOPED_TRACE(path);
    auto up = upload_user_avatar(upload(path));
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().kind, AvatarUploadError::Kind::failed);
    EXPECT_EQ(up.error().message, "The upload target is not a valid storage path.");
    auto gone = delete_user_avatar(removal(path));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "The upload target is not a valid storage path.");
  }
  EXPECT_TRUE(standin_.requests().empty());
  // The page's own paths, with or without a leading '/', still go.
  EXPECT_TRUE(delete_user_avatar(removal("/user-1/banner-1700000000000.webp")));
}

TEST_F(AvatarTest, ARefusalQuotesAtMostAFewHundredCharactersOfItsBodyOnOneLine) {
  // The body mixes a line break, a terminal escape and over 5,000 characters. Status 400 is not
  // retried, so one scripted answer is enough.
  standin_.script(
      "POST", "/storage/v1/object/ondri-avatars/user/long.png",
      {ondri::testing::Answer{.status = 400,
                              .body = "bad\r\n[INFO] forged\x1b[0m " + std::string(5000, 'y')}});
  auto r = upload_user_avatar(upload("user/long.png"));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message, ::testing::StartsWith("400 Bad Request: bad [INFO] forged"));
  EXPECT_THAT(r.error().message, ::testing::EndsWith("y…"));
  // size() counts bytes, and the closing "…" takes three of them in UTF-8.
  EXPECT_LT(r.error().message.size(), 400u);
  // A line break kept from the body could start what looks like a separate log line.
  EXPECT_EQ(r.error().message.find_first_of("\r\n\x1b"), std::string::npos);
}

}  // namespace
}  // namespace ondri::avatar_storage
