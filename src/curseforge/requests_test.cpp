// The three CurseForge requests against a loopback stand-in of the API.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "curseforge/curseforge.hpp"
#include "standin/storage_standin.hpp"
#include "support/http/http.hpp"
#include "support/settings/settings.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::curseforge {
namespace {

using ondri::testing::Answer;
using ondri::testing::StorageStandin;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::string_view kKey = "$2a$10$secret-key";

class CurseForgeApi : public ::testing::Test {
 protected:
  CurseForgeApi() : standin_({.folder = dir_.path() / "ca", .hash_bodies = false}) {
    http::set_ca_file_for_tests(standin_.ca_file());
    settings_.emplace(settings::Settings{.curseforge_api_url = standin_.base_url()});
  }
  ~CurseForgeApi() override {
    http::set_ca_file_for_tests(std::nullopt);
    http::set_limit_floor_for_tests(std::nullopt);
  }
  // Only the headers the client chose, in the order sent.
  static std::vector<std::string> own_headers(const ondri::testing::RecordedRequest& r) {
    std::vector<std::string> out;
    for (const auto& n : r.header_names())
      if (n != "Host" && n != "Content-Length") out.push_back(n);
    return out;
  }

  ondri::testing::TempDir dir_;
  StorageStandin standin_;
  std::optional<settings::ScopedSettings> settings_;
};

TEST_F(CurseForgeApi, SearchSendsItsQueryAndHeadersAndAnswersTheBodyAsText) {
  standin_.script("GET", "/v1/mods/search",
                  {Answer{.headers = {{"Content-Type", "application/json"}},
                          .body = R"({"data":[{"id":1}]})"}});
  auto r = search_curseforge_mods(" " + std::string(kKey), std::nullopt, " Deadly Boss Mods ");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(*r, R"({"data":[{"id":1}]})");
  const auto seen = standin_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target,
            "/v1/mods/search?gameId=1&pageSize=50&sortField=2&sortOrder=desc"
            "&searchFilter=Deadly+Boss+Mods");
  EXPECT_THAT(own_headers(seen[0]), ElementsAre("x-api-key", "Accept"));
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].body_bytes, 0u);
}

TEST_F(CurseForgeApi, PostsCompactBodiesWithTheirHeadersInOrder) {
  standin_.script("POST", "/v1/mods", {Answer{.body = "not json at all"}});
  standin_.script("POST", "/v1/fingerprints/1", {Answer{.status = 201, .body = "{}"}});
  EXPECT_EQ(fetch_curseforge_mods(std::string(kKey), {3358, 61284}), "not json at all");
  EXPECT_EQ(match_curseforge_fingerprints(std::string(kKey), {}), "{}");
  const auto seen = standin_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, R"({"modIds":[3358,61284]})");
  EXPECT_EQ(seen[1].body, R"({"fingerprints":[]})");
  for (const auto& s : seen) {
    EXPECT_EQ(s.method, "POST");
    EXPECT_THAT(own_headers(s), ElementsAre("x-api-key", "Accept", "Content-Type"));
    EXPECT_EQ(s.header("x-api-key"), kKey);
    EXPECT_EQ(s.header("Content-Type"), "application/json");
  }
}

TEST_F(CurseForgeApi, StatusesMapToTheirErrorsAndRedirectsAreNotFollowed) {
  using C = CurseForgeApiErrorCode;
  struct Case {
    Answer answer;
    C code;
    std::string message;
  };
  const Case cases[] = {
      {{.status = 401},
       C::keyRejected,
       "The CurseForge API key was rejected or this project blocks API access."},
      {{.status = 403},
       C::keyRejected,
       "The CurseForge API key was rejected or this project blocks API access."},
      {{.status = 429}, C::rateLimited, "The CurseForge API rate limit was reached."},
      {{.status = 404, .body = "missing"}, C::requestFailed, "CurseForge answered 404."},
      {{.status = 500}, C::requestFailed, "CurseForge answered 500."},
      // A refusal is reported by its status, whatever length it declares.
      {{.status = 404, .generated_bytes = 40'000'000},
       C::requestFailed,
       "CurseForge answered 404."},
      {{.status = 302, .headers = {{"Location", standin_.url("/v1/elsewhere")}}},
       C::requestFailed,
       "CurseForge answered 302."},
  };
  for (const auto& c : cases) {
    standin_.script("POST", "/v1/mods", {c.answer});
    auto r = fetch_curseforge_mods(std::string(kKey), {1});
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), (CurseForgeApiError{c.code, c.message}));
  }
  for (const auto& s : standin_.requests()) EXPECT_EQ(s.path, "/v1/mods");
}

TEST_F(CurseForgeApi, AnswersAreCappedByTheResultsAskedAndReadingStopsThere) {
  // One project asked: its answer may be one record and the envelope, far
  // below the 32 MiB a wide answer used to fill.
  const std::uint64_t cap = curseforge_answer_cap(1);
  const std::string too_large = "The CurseForge answer was too large to read.";
  struct Case {
    const char* name;
    Answer answer;
    bool ok;
  };
  const Case cases[] = {
      {"exactly the cap", {.body = std::string(cap, 'x')}, true},
      {"declared one past", {.generated_bytes = cap + 1}, false},
      // Refused on the head alone: the body that follows it is cut short, so
      // a client that read on would fail with another reason.
      {"declared one past, one byte sent", {.body = "x", .declared_length = cap + 1}, false},
      {"chunked one past", {.generated_bytes = cap + 1, .chunked = true}, false},
      {"endless", {.chunked = true, .endless = true}, false},
      // What used to pass: a wide answer within the old 32 MiB.
      {"wide", {.generated_bytes = kMaxAnswerBytes, .chunked = true}, false},
  };
  // 32 MiB through TLS can take a loaded machine under the sanitizers longer
  // than the request's 20 s: the limits here are hang guards only.
  http::set_limit_floor_for_tests(std::chrono::minutes(10));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin_.script("POST", "/v1/mods", {c.answer});
    auto r = fetch_curseforge_mods(std::string(kKey), {1});
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(r->size(), cap);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), (CurseForgeApiError{CurseForgeApiErrorCode::requestFailed, too_large}))
          << r.error().message;
    }
  }
}

// Asked for more fingerprints than the page sends at once, the answer read
// is still the one of a batch of 200: no answer admitted takes the program
// or the page past its memory bound.
TEST_F(CurseForgeApi, AFingerprintAnswerToAnyNumberAskedIsCappedAtABatchsAnswer) {
  const std::uint64_t cap = curseforge_answer_cap(200);
  http::set_limit_floor_for_tests(std::chrono::minutes(10));
  const std::vector<std::uint32_t> asked(600, 7);
  standin_.script("POST", "/v1/fingerprints/1",
                  {Answer{.generated_bytes = cap + 1, .chunked = true}});
  auto over = match_curseforge_fingerprints(std::string(kKey), asked);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "The CurseForge answer was too large to read.");
  standin_.script("POST", "/v1/fingerprints/1", {Answer{.body = std::string(cap, 'x')}});
  auto at = match_curseforge_fingerprints(std::string(kKey), asked);
  ASSERT_TRUE(at) << at.error().message;
  EXPECT_EQ(at->size(), cap);
}

TEST_F(CurseForgeApi, ADeepAnswerIsRefusedBeforeItReachesThePage) {
  standin_.script("POST", "/v1/fingerprints/1",
                  {Answer{.body = std::string(1'000'000, '[') + std::string(1'000'000, ']')}});
  auto r = match_curseforge_fingerprints(std::string(kKey), std::vector<std::uint32_t>(200, 7));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "The CurseForge answer is nested too deeply to read.");
}

TEST_F(CurseForgeApi, DecodesTheAnswersCharset) {
  standin_.script("GET", "/v1/mods/search",
                  {Answer{.headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}},
                          .body = "{\"name\":\"\xC4rger\"}"}});
  EXPECT_EQ(search_curseforge_mods(std::string(kKey), "a", std::nullopt),
            "{\"name\":\"\xC3\x84rger\"}");
}

// No stand-in here: nothing listens on the port.
TEST(CurseForgeApiDown, FailuresToSendNameNeitherTheKeyNorTheAddress) {
  std::optional<settings::ScopedSettings> api(
      settings::Settings{.curseforge_api_url = "https://127.0.0.1:1"});
  auto r = fetch_curseforge_mods(std::string(kKey), {1});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, CurseForgeApiErrorCode::requestFailed);
  EXPECT_FALSE(r.error().message.empty());
  EXPECT_THAT(r.error().message, ::testing::Not(HasSubstr("secret")));
  EXPECT_THAT(r.error().message, ::testing::Not(HasSubstr("/v1/")));
  // The key never goes out over plain http to a host that is not this one.
  api.reset();
  api.emplace(settings::Settings{.curseforge_api_url = "http://api.curseforge.test"});
  EXPECT_EQ(fetch_curseforge_mods(std::string(kKey), {1}).error().code,
            CurseForgeApiErrorCode::requestFailed);
}

}  // namespace
}  // namespace ondri::curseforge
