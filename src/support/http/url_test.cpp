/*
 * Pins down how parse_url splits addresses and what it refuses. The first test runs a table of
 * accepted addresses, many chosen so that a careless reading would pick the wrong host, and
 * compares the parts field by field. The second feeds in unusable addresses and checks that the
 * error has text but does not leak the host.
 */
#include "support/http/url.hpp"

#include <gtest/gtest.h>

namespace ondri::http {
namespace {

TEST(ParseUrl, GivesThePartsTheClientWillUse) {
  struct Case {
    std::string url;
    std::string scheme, host;
    // An empty optional expects the part to be absent, which differs from present but empty.
    std::optional<std::string> user, port, query;
    std::string path;
  };
  const Case cases[] = {
      {"https://media.example.net/a/b.png?size=64#x",
       "https",
       "media.example.net",
       {},
       {},
       "size=64",
       "/a/b.png"},
      {"HTTPS://Media.Example.NET:8443/", "https", "Media.Example.NET", {}, "8443", {}, "/"},
      // A backslash is no separator for the client: everything before the
      // '@' is user-info, whatever a browser would make of it.
      {"https://evil.test\\@media.example.net/a.png",
       "https",
       "media.example.net",
       "evil.test\\",
       {},
       {},
       "/a.png"},
      {"https://media.example.net\\@evil.test/a.png",
       "https",
       "evil.test",
       "media.example.net\\",
       {},
       {},
       "/a.png"},
      {"https://u:p@media.example.net/", "https", "media.example.net", "u", {}, {}, "/"},
      {"https://media%2eexample.net/x", "https", "media.example.net", {}, {}, {}, "/x"},
      {"https://evil.test#@media.example.net/a.png", "https", "evil.test", {}, {}, {}, "/"},
      {"https://[::1]:9/", "https", "[::1]", {}, "9", {}, "/"},
  };
  for (const auto& c : cases) {
    auto p = parse_url(c.url);
    // Stops the test at the first refusal, since the checks below dereference p; the message, and
    // with it p.error(), is evaluated only on failure.
    ASSERT_TRUE(p.has_value()) << c.url << ": " << p.error();
    EXPECT_EQ(p->scheme, c.scheme) << c.url;
    EXPECT_EQ(p->host, c.host) << c.url;
    EXPECT_EQ(p->user, c.user) << c.url;
    EXPECT_EQ(p->port, c.port) << c.url;
    EXPECT_EQ(p->query, c.query) << c.url;
    EXPECT_EQ(p->path, c.path) << c.url;
  }
}

TEST(ParseUrl, RefusesWhatTheClientCannotUseWithoutRepeatingIt) {
  for (std::string url : {std::string("no scheme here"), std::string("https://a b/"),
                          std::string("https://host\\.secret.test/"), std::string(""),
                          std::string("https://ok.test/\0x", 18)}) {
    auto p = parse_url(url);
    ASSERT_FALSE(p.has_value()) << url;
    EXPECT_FALSE(p.error().empty());
    EXPECT_EQ(p.error().find("secret"), std::string::npos) << p.error();
  }
}

}  // namespace
}  // namespace ondri::http
