/*
 * Checks the request builders and the answer readers as pure functions, with no network. The
 * request tests share a fixture that sets a test address and compare URLs, headers, bodies and
 * byte caps with literal values. The settings test covers the default and a configured address.
 * The answer tests feed in statuses and bodies by hand and look at the edges: the ends of the 2xx
 * range, the byte limit and the nesting limit.
 */
#include "curseforge/curseforge.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/settings/settings.hpp"

namespace ondri::curseforge {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

CurseForgeApiError invalid(std::string message) {
  return {CurseForgeApiErrorCode::invalidRequest, std::move(message)};
}
// The messages are spelled out here and compared whole, so rewording one in the code means
// changing it here too.
const std::string kNoTerms = "A CurseForge search needs a slug or a search term.";
const std::string kNoKey = "A CurseForge API key is required for this request.";

class CurseForgeRequests : public ::testing::Test {
 protected:
  // A member, so the setting lives as long as each test. Its trailing slash makes every URL
  // expected below also show that the slash is dropped.
  settings::ScopedSettings settings_{settings::Settings{.curseforge_api_url = "https://cf.test/"}};
};

TEST_F(CurseForgeRequests, SearchQueriesInTheirFixedOrder) {
  using O = std::optional<std::string>;
  struct Case {
    O slug, filter;
    std::string query;
  };
  const std::string base = "gameId=1&pageSize=50&sortField=2&sortOrder=desc";
  // Outer blanks are trimmed, while inner spaces become '+'. Form encoding leaves "*-._" alone but
  // writes '~' as %7E, and a non-ASCII letter is encoded byte by byte. A term of blanks adds no
  // pair at all.
  const Case cases[] = {
      {"details", std::nullopt, base + "&slug=details"},
      {std::nullopt, "  Deadly Boss Mods\t", base + "&searchFilter=Deadly+Boss+Mods"},
      {" ", "weak", base + "&searchFilter=weak"},
      {"a", "b", base + "&slug=a&searchFilter=b"},
      {"x&y=z", "100%*-._~", base + "&slug=x%26y%3Dz&searchFilter=100%25*-._%7E"},
      {"\xC3\xA4", std::nullopt, base + "&slug=%C3%A4"},
  };
  for (const auto& c : cases) {
    auto r = curseforge_search_request("key", c.slug, c.filter);
    // Stops the test here on a refusal, since the lines below read through `r`.
    ASSERT_TRUE(r.has_value()) << c.query;
    EXPECT_EQ(r->url, "https://cf.test/v1/mods/search?" + c.query);
    EXPECT_EQ(r->method, "GET");
    EXPECT_EQ(r->headers, (Headers{{"x-api-key", "key"}, {"Accept", "application/json"}}));
    EXPECT_EQ(r->body, std::nullopt);
  }
}

TEST_F(CurseForgeRequests, SearchTermsAreCheckedBeforeTheKey) {
  using O = std::optional<std::string>;
  for (auto [slug, filter] : {std::pair<O, O>{std::nullopt, std::nullopt},
                              {" ", std::nullopt},
                              {"", "\u3000"},
                              {"\t", " "}}) {
    // The key is empty too, so both checks would refuse. Getting the message about terms shows
    // which one runs first.
    EXPECT_EQ(curseforge_search_request("", slug, filter).error(), invalid(kNoTerms));
  }
  // With a usable term the same empty key is what gets refused.
  EXPECT_EQ(curseforge_search_request("", "details", std::nullopt).error(), invalid(kNoKey));
}

TEST_F(CurseForgeRequests, KeysAreSentAsGivenAndRefusedWhenBlankOrHoldingControls) {
  EXPECT_EQ(curseforge_fetch_mods_request("  \t", {1}).error(), invalid(kNoKey));
  EXPECT_EQ(curseforge_match_fingerprints_request("", {1}).error(), invalid(kNoKey));
  auto r = curseforge_fetch_mods_request(" k1 ", {1});
  ASSERT_TRUE(r.has_value());
  // The surrounding spaces are still there: the key goes out exactly as given.
  EXPECT_EQ(r->headers.front(), (std::pair<std::string, std::string>{"x-api-key", " k1 "}));
  // The key with a NUL is built with its length; from the bare literal the string would end at the
  // NUL and be the acceptable key "k". The other keys cover line breaks, tab, escape, 0x7F and
  // 0x01.
  for (std::string key :
       {std::string("k\r\nX-Other: 1"), std::string("k\n"), std::string("k\0x", 3),
        std::string("k\tx"), std::string("k\x1b[2J"), std::string("k\x7f"), std::string("k\x01")}) {
    auto bad = curseforge_match_fingerprints_request(key, {1});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, CurseForgeApiErrorCode::invalidRequest);
    EXPECT_EQ(bad.error().message,
              "The CurseForge API key holds a control character, which no request header can "
              "carry.");
    // The error must not repeat any of the key's text.
    EXPECT_EQ(bad.error().message.find("X-Other"), std::string::npos);
  }
}

TEST_F(CurseForgeRequests, PostBodiesAreCompactUnsignedArrays) {
  auto mods = curseforge_fetch_mods_request("k", {3358, 61284});
  ASSERT_TRUE(mods.has_value());
  // The whole request is compared, so header order and the cap count as well: two ids allow the
  // envelope and two records, 196,608 bytes.
  EXPECT_EQ(*mods, (CurseForgeRequest{"POST",
                                      "https://cf.test/v1/mods",
                                      {{"x-api-key", "k"},
                                       {"Accept", "application/json"},
                                       {"Content-Type", "application/json"}},
                                      R"({"modIds":[3358,61284]})",
                                      kAnswerEnvelopeBytes + 2 * kAnswerRecordBytes}));
  EXPECT_EQ(curseforge_fetch_mods_request("k", {})->body, R"({"modIds":[]})");
  // The largest 32-bit value must not turn negative, and the repeated 7 is sent twice, in the
  // order given.
  auto prints = curseforge_match_fingerprints_request("k", {0, 4294967295u, 7, 7});
  EXPECT_EQ(prints->url, "https://cf.test/v1/fingerprints/1");
  EXPECT_EQ(prints->body, R"({"fingerprints":[0,4294967295,7,7]})");
}

TEST_F(CurseForgeRequests, AnswersAreCappedByTheResultsAsked) {
  EXPECT_EQ(curseforge_search_request("k", "a", std::nullopt)->max_answer_bytes,
            kAnswerEnvelopeBytes + kSearchResults * kAnswerRecordBytes);
  // No results asked still leaves room for the envelope.
  EXPECT_EQ(curseforge_fetch_mods_request("k", {})->max_answer_bytes, kAnswerEnvelopeBytes);
  const std::vector<std::uint32_t> batch(200, 7);
  EXPECT_EQ(curseforge_match_fingerprints_request("k", batch)->max_answer_bytes,
            kAnswerEnvelopeBytes + 200 * kAnswerRecordBytes);
  // However many are asked, never past the answer to a batch of 200: the
  // largest both processes hold under their memory bound.
  for (const std::size_t asked : {201, 511, 600, 100'000}) {
    // 201 is the first count past the ceiling, so it shows that the cap stops growing at exactly
    // 200.
    const std::vector<std::uint32_t> many(asked, 7);
    EXPECT_EQ(curseforge_match_fingerprints_request("k", many)->max_answer_bytes,
              kAnswerEnvelopeBytes + 200 * kAnswerRecordBytes)
        << asked;
    std::vector<std::uint32_t> ids(asked, 7);
    EXPECT_EQ(curseforge_fetch_mods_request("k", ids)->max_answer_bytes,
              kAnswerEnvelopeBytes + 200 * kAnswerRecordBytes)
        << asked;
  }
}

TEST(CurseForgeSettings, TheApiAddressIsASetting) {
  {
    // The inner block ends this override before the next one begins.
    settings::ScopedSettings none{settings::Settings{}};
    EXPECT_EQ(curseforge_api_url(), "https://api.curseforge.com");
  }
  settings::ScopedSettings local{
      settings::Settings{.curseforge_api_url = "https://127.0.0.1:4431"}};
  // An address without a trailing slash comes back unchanged, port included.
  EXPECT_EQ(curseforge_api_url(), "https://127.0.0.1:4431");
}

TEST(CurseForgeAnswers, StatusMap) {
  struct Case {
    long status;
    std::optional<CurseForgeApiError> want;
  };
  using C = CurseForgeApiErrorCode;
  const std::string rejected =
      "The CurseForge API key was rejected or this project blocks API access.";
  // 199 and 300 lie just outside the accepted range and 299 is its last member. The general error
  // names the status, while those for 401, 403 and 429 have fixed texts.
  const Case cases[] = {
      {200, std::nullopt},
      {204, std::nullopt},
      {299, std::nullopt},
      {401, CurseForgeApiError{C::keyRejected, rejected}},
      {403, CurseForgeApiError{C::keyRejected, rejected}},
      {429, CurseForgeApiError{C::rateLimited, "The CurseForge API rate limit was reached."}},
      {404, CurseForgeApiError{C::requestFailed, "CurseForge answered 404."}},
      {199, CurseForgeApiError{C::requestFailed, "CurseForge answered 199."}},
      {300, CurseForgeApiError{C::requestFailed, "CurseForge answered 300."}},
      {500, CurseForgeApiError{C::requestFailed, "CurseForge answered 500."}},
  };
  for (const auto& c : cases) EXPECT_EQ(curseforge_status_error(c.status), c.want) << c.status;
}

TEST(CurseForgeAnswers, TextIsDecodedByItsCharsetAndCappedAtTheLimit) {
  struct Case {
    std::string body, content_type, want;
  };
  // Undecodable bytes become U+FFFD, written EF BF BD. Byte 0x80 tells the two Western sets apart:
  // ISO-8859-1 gives U+0080, windows-1252 the euro sign. The charset may be quoted, follow another
  // parameter or be written "Charset". One literal is split after \xFF because the hex escape
  // would otherwise take in the 'b'.
  const Case cases[] = {
      {R"({"data":[]})", "application/json", R"({"data":[]})"},
      {"\xC3\xA4", "application/json; charset=utf-8", "\xC3\xA4"},
      {"a\xFF"
       "b",
       "application/json",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xEF\xBB\xBF{}", "application/json", "{}"},
      {"\xE4\x80", "application/json; charset=\"ISO-8859-1\"", "\xC3\xA4\xC2\x80"},
      {"\x80", "application/json; charset=windows-1252", "\xE2\x82\xAC"},
      {"\xE4", "text/plain;Charset=latin1", "\xC3\xA4"},
      {"\xE4", "text/plain; format=x; charset=utf-8", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(curseforge_answer_text(c.body, c.content_type), c.want);

  const std::string at_limit(kMaxAnswerBytes, 'x');
  // The limit is inclusive: exactly `kMaxAnswerBytes` passes and one byte more is refused.
  EXPECT_EQ(curseforge_answer_text(at_limit, "application/json")->size(), kMaxAnswerBytes);
  EXPECT_EQ(curseforge_answer_text(at_limit + "x", "application/json").error(),
            (CurseForgeApiError{CurseForgeApiErrorCode::requestFailed,
                                "The CurseForge answer was too large to read."}));
  // Decoding that grows the text past the limit refuses it too.
  EXPECT_FALSE(
      curseforge_answer_text(std::string(kMaxAnswerBytes, '\xE4'), "text/plain; charset=latin1")
          .has_value());
  // A limit given by the caller replaces the default: five bytes against four.
  EXPECT_FALSE(curseforge_answer_text("12345", "application/json", 4).has_value());
}

TEST(CurseForgeAnswers, NestingPastTheDepthLimitIsRefusedWithoutParsing) {
  // `nested(2, "x")` gives "[[x]]", a text exactly `depth` levels deep around `inner`.
  auto nested = [](std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  struct Case {
    const char* name;
    std::string body;
    bool ok;
  };
  // The mixed case nests 1 + 32 + 1 + 32 = 66 levels, though its 64 arrays alone would pass, so
  // both bracket kinds must share one count. In the string case an escaped quote stands between
  // the runs, and the second run counts unless the escape is skipped. Sixteen million brackets are
  // still below the byte limit, which leaves the depth check to refuse them.
  const Case cases[] = {
      {"at the limit", nested(kMaxAnswerDepth), true},
      {"one past", nested(kMaxAnswerDepth + 1), false},
      {"objects and arrays mixed past it",
       "{\"a\":" + nested(kMaxAnswerDepth / 2, "{\"b\":" + nested(kMaxAnswerDepth / 2) + "}") + "}",
       false},
      {"brackets inside strings do not count",
       "{\"a\":\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}", true},
      {"sixteen million deep", std::string(16'000'000, '['), false},
      {"not JSON passes as it is", "not json at all", true},
      {"wide and flat", "[" + std::string(100'000, '1') + "]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = curseforge_answer_text(c.body, "application/json");
    EXPECT_EQ(r.has_value(), c.ok);
    if (!c.ok) {
      // Comparing the message tells this refusal from the one for size, which carries the same
      // code.
      EXPECT_EQ(r.error(),
                (CurseForgeApiError{CurseForgeApiErrorCode::requestFailed,
                                    "The CurseForge answer is nested too deeply to read."}));
    }
  }
}

}  // namespace
}  // namespace ondri::curseforge
