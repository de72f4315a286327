/*
 * Checks the JSON writers byte for byte, the parser's limits and strictness, and the rules by
 * which records are read. Writer tests build a `Json` and compare the whole output. Reader tests
 * parse text and then decode it, which separates malformed text from well-formed text of the wrong
 * type. Record tests run a small three-member record through `RecordReader`, once by single
 * lookups and once by `read_fields`, and compare the reasons given on failure.
 */
#include "support/json/json.hpp"

#include <gtest/gtest.h>

namespace ondri::json {
namespace {

TEST(CompactWriter, EscapesExactlyTheControlCharactersQuoteAndBackslash) {
  Json v = Json::object();
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and `e` is one. The slash, the two bytes of é and 0x7F must come out unescaped.
  v["text"] = std::string(
      "a\"b\\c\td\x01"
      "e/f\xC3\xA9\b\f\n\r\x1f\x7f");
  EXPECT_EQ(compact(v), "{\"text\":\"a\\\"b\\\\c\\td\\u0001e/f\xC3\xA9\\b\\f\\n\\r\\u001f\x7f\"}");
}

TEST(CompactWriter, KeepsMemberOrderAndWritesNoWhiteSpace) {
  Json v = Json::object();
  v["z"] = 1;
  v["a"] = Json::array();
  v["m"] = nullptr;
  EXPECT_EQ(compact(v), R"({"z":1,"a":[],"m":null})");
}

// The lone 0xFF becomes the three bytes of U+FFFD while the letters around it survive. The
// literals are split because `b` would otherwise be read as part of the hex escape.
TEST(CompactWriter, ReplacesInvalidUtf8) {
  EXPECT_EQ(compact(Json(std::string("a\xFF"
                                     "b"))),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(IndentedWriter, UsesTwoSpacesAndNoFinalLineFeed) {
  Json v = Json::object();
  v["roots"] = Json::array({"Interface", "WTF"});
  // An empty array stays `[]` on its line even in indented output.
  v["empty"] = Json::array();
  v["flag"] = true;
  EXPECT_EQ(indented(v),
            "{\n  \"roots\": [\n    \"Interface\",\n    \"WTF\"\n  ],\n  \"empty\": [],\n  "
            "\"flag\": true\n}");
}

TEST(Reader, KeepsDuplicateMembersInOrder) {
  auto v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->as_object().size(), 3u);
  EXPECT_EQ(v->count("a"), 2u);
  // `find` must give the first `a`, 1, and not the later 3.
  EXPECT_EQ(v->find("a")->as_unsigned(), 1u);
}

TEST(Reader, RefusesMalformedText) {
  // In order: no value at all, an unclosed object, a member without a value, a trailing comma,
  // text after the document, and a byte that is not UTF-8.
  for (std::string_view text : {"", "{", "{\"a\":}", "[1,]", "{\"a\":1} x", "\"\xFF\""}) {
    EXPECT_FALSE(parse(text)) << text;
  }
}

TEST(Reader, RefusesNestingDeeperThanTheLimit) {
  auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // Exactly 512 levels still parse; the loop below starts at 513.
  EXPECT_TRUE(parse(nested(kMaxNesting, '[', ']')));
  // Deep enough that building, walking or destroying the tree recursively
  // would overflow the stack.
  for (std::size_t depth : {kMaxNesting + 1, std::size_t{300'000}}) {
    auto v = parse(nested(depth, '[', ']'));
    ASSERT_FALSE(v) << depth;
    // The number is spelled out, so this text has to change together with `kMaxNesting`.
    EXPECT_EQ(v.error(), "JSON nesting deeper than 512 levels");
  }
  std::string objects;
  // Each round opens one more object inside the last, so the depth limit is tested through objects
  // as well as arrays.
  for (int i = 0; i < 100'000; ++i) objects += R"({"a":)";
  objects += "1" + std::string(100'000, '}');
  EXPECT_FALSE(parse(objects));
  // Unclosed, as a truncated file would be.
  EXPECT_FALSE(parse(std::string(300'000, '[')));
}

TEST(Reader, UnsignedNumbersAreStrict) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // 18446744073709551615 is the largest 64-bit unsigned value. One more still parses, but as a
  // Float, so the decoder refuses it, as it does `1.0` and `1e3` although their values are whole.
  for (auto [text, ok] :
       {Case{"0", true}, Case{"18446744073709551615", true}, Case{"18446744073709551616", false},
        Case{"-1", false}, Case{"1.5", false}, Case{"1e3", false}, Case{"1.0", false},
        Case{"-0", false}, Case{"\"1\"", false}, Case{"null", false}}) {
    auto v = parse(text);
    // Every text here is valid JSON, so a refusal can come from nothing but the decoder.
    ASSERT_TRUE(v) << text;
    bool decoded = true;
    try {
      decode_u64(*v);
    } catch (const DecodeError&) {
      decoded = false;
    }
    EXPECT_EQ(decoded, ok) << text;
  }
}

TEST(Reader, U32RangeIsChecked) {
  EXPECT_EQ(decode_u32(*parse("4294967295")), 4294967295u);
  EXPECT_THROW(decode_u32(*parse("4294967296")), DecodeError);
  EXPECT_EQ(decode_u32s(*parse("[1,2]")), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_THROW(decode_u32s(*parse("[1,-1]")), DecodeError);
}

// One member for each way of reading: `name` is required, `count` has a default, and `note` may be
// absent or null.
struct Pair {
  std::string name;
  std::uint64_t count = 0;
  std::optional<std::string> note;
};

// Lives at namespace scope because a `RecordReader` keeps a pointer to its key list instead of a
// copy.
const std::vector<std::string_view> kPairKeys{"name", "count", "note"};

Pair read_pair(const Value& v) {
  RecordReader r(v, "Pair", kPairKeys);
  Pair p;
  p.name = r.required("name", decode_string);
  p.count = r.or_default("count", std::uint64_t{0}, decode_u64);
  p.note = r.optional("note", decode_string);
  return p;
}

TEST(RecordReader, ReadsObjectsAndArraysByTheSameRules) {
  struct Case {
    std::string_view text;
    bool ok;
    std::string_view name = "";
    std::uint64_t count = 0;
    bool has_note = false;
  };
  // A null `note` reads as absent, but a null `count` fails, since the default covers absence
  // alone. The repeated `other` is ignored while a repeated `name` is refused, and four array
  // elements are too many for three keys.
  const Case cases[] = {
      {R"({"name":"x"})", true, "x", 0, false},
      {R"({"name":"x","count":7,"note":null,"other":{"deep":[1]}})", true, "x", 7, false},
      {R"({"name":"x","note":"n"})", true, "x", 0, true},
      {R"({"count":1})", false},
      {R"({"name":null})", false},
      {R"({"name":"x","count":null})", false},
      {R"({"name":"x","name":"y"})", false},
      {R"({"name":"x","other":1,"other":[2]})", true, "x", 0, false},
      {R"({"Name":"x"})", false},
      {R"(["x"])", true, "x", 0, false},
      {R"(["x",3,"n"])", true, "x", 3, true},
      {R"(["x",3,"n",4])", false},
      {R"([])", false},
      {R"("x")", false},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    // Both ways out check `c.ok`, so a case that decodes when it should fail is caught just like
    // the reverse.
    try {
      Pair p = read_pair(*v);
      EXPECT_TRUE(c.ok) << c.text;
      EXPECT_EQ(p.name, c.name) << c.text;
      EXPECT_EQ(p.count, c.count) << c.text;
      EXPECT_EQ(p.note.has_value(), c.has_note) << c.text;
    } catch (const DecodeError& e) {
      EXPECT_FALSE(c.ok) << c.text << ": " << e.what();
    }
  }
}

TEST(RecordReader, ReasonsNameTheMember) {
  try {
    read_pair(*parse(R"({"count":1})"));
    // Without this, input that is wrongly accepted would skip the catch block and the test would
    // pass.
    FAIL();
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "missing field `name`");
  }
  try {
    read_pair(*parse(R"({"name":"a","name":"b"})"));
    FAIL();
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "duplicate field `name`");
  }
}

// The pair read member by member: present members in key order first, then
// the first missing required one.
std::string read_fields_reason(std::string_view text) {
  Pair p;
  // The decoders are called directly, so a null `note` would fail here, unlike in `read_pair`.
  const RecordReader::Field fields[] = {
      {"name", true, [&](const Value& v) { p.name = decode_string(v); }},
      {"count", false, [&](const Value& v) { p.count = decode_u64(v); }},
      {"note", false, [&](const Value& v) { p.note = decode_string(v); }},
  };
  try {
    // Must remain one expression: the reader points into the temporary that `parse` returns, which
    // lives until the semicolon. A reader kept in a variable would be left with a dangling
    // pointer.
    RecordReader(*parse(text), "Pair", kPairKeys).read_fields(fields);
    return "";
  } catch (const DecodeError& e) {
    return e.what();
  }
}

TEST(RecordReader, ReadFieldsReportsTheFirstProblemInKeyOrder) {
  struct Case {
    std::string_view text;
    std::string_view reason;  // a part of the refusal's reason; empty: reads
  };
  // {"name":3,"count":"2"} has two wrong types and must blame `count`, which sorts first, although
  // `fields` lists `name` first. The array [1,"3"] is not sorted, so there `name` is blamed.
  const Case cases[] = {
      {R"({"name":"x","count":2})", ""},
      {R"({"note":"n"})", "missing field `name`"},
      {R"({"note":1})", "member `note`"},
      {R"({"note":1,"count":"2"})", "member `count`"},
      {R"({"name":3,"count":"2"})", "member `count`"},
      {R"(["x",3])", ""},
      {R"([1,"3"])", "member `name`"},
      {R"([])", "with member `name`"},
  };
  for (const auto& c : cases) {
    const std::string reason = read_fields_reason(c.text);
    // Compared separately because searching for an empty string succeeds in every text, so an
    // unexpected failure would go unnoticed.
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "") << c.text;
    } else {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
    }
  }
}

}  // namespace
}  // namespace ondri::json
