/*
 * Pins down the exact text that the profile binding rewriters give back, from the single scans up
 * to whole folders on disk. The text tests build small Lua snippets in memory, and a refusal shows
 * as an empty optional, not as unchanged text. The folder tests work on a generated game
 * installation in a temporary folder, where a run with write off gives the counts a later run with
 * write on must reach. Read and write failures are injected by objects that act on the file layer
 * during their lifetime, so they are declared before the call they are meant to affect.
 */
#include "profile_keys/profile_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::profile_keys {
namespace {

using ondri::testing::read_all;
using ondri::testing::TempDir;

// Puts a CR before each LF without looking at what precedes it, so the input must use plain LF; a
// text already in CR LF form would end up with CR CR LF.
std::string crlf(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Serves as the text to change in the copy tests and as the package in the assign tests. "Tank"
// has data under profiles while "Default" has none, so only the Hero binding can be carried over
// together with its profile.
const std::string kDb =
    "\nMyDB = {\n"
    "\t[\"profileKeys\"] = {\n"
    "\t\t[\"Hero - Realm\"] = \"Tank\",\n"
    "\t\t[\"Other - Realm\"] = \"Default\",\n"
    "\t},\n"
    "\t[\"profiles\"] = {\n"
    "\t\t[\"Tank\"] = {\n"
    "\t\t\t[\"scale\"] = 2,\n"
    "\t\t},\n"
    "\t},\n"
    "}\n";

// The order matters: a\b"c first becomes a\\b"c and then a\\b\"c. Escaping the quote first would
// have its new backslash doubled as well, and the quote would then end the Lua string early.
TEST(Literals, EscapeBackslashThenQuote) {
  EXPECT_EQ(profile_key_literal("Hero - Realm"), "[\"Hero - Realm\"]");
  EXPECT_EQ(profile_key_literal("a\\b\"c"), "[\"a\\\\b\\\"c\"]");
}

TEST(FindLuaTables, RecognisesOnlyNameEqualsBraceLines) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // A table start needs its brace to be the last thing on the line apart from blanks, which is why
  // "{}" and a trailing note are rejected. The byte order mark sits in front of the first name, so
  // that line is no plain name and only C is found. In the last case the one closing brace is
  // inside a string and the table has no end.
  const Case cases[] = {
      {"A = {\n}\n", {"A"}},
      {"  _b1  =   {  \r\n}\r\n", {"_b1"}},
      {"A = {}\n", {}},
      {"local A = {\n}\n", {}},
      {"A = { -- note\n}\n", {}},
      {"1A = {\n}\n", {}},
      {"A = {\n  B = {\n  }\n}\n", {"A", "B"}},
      {"\xEF\xBB\xBF"
       "A = {\n}\nC = {\n}\n",
       {"C"}},
      {"A = {\n  x = \"}\",\n", {}},  // never closed
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& t : find_lua_tables(c.text)) got.push_back(t.name);
    EXPECT_EQ(got, c.names) << c.text;
  }
  // The body excludes both braces: here the opening brace is at 4, so bodyStart is 5, and bodyEnd
  // is 14, the index of the closing brace itself.
  const std::string t = "A = {\n x = 1,\n}\n";
  const auto spans = find_lua_tables(t);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(t[spans[0].bodyStart - 1], '{');
  EXPECT_EQ(t[spans[0].bodyEnd], '}');
}

TEST(FindLuaTableEnd, SkipsStringsAndCommentsButNotLongBrackets) {
  // The text is { '}' "\"}" } once unescaped. The braces at 3 and 9 are inside strings, and the
  // escaped quote at 8 does not end the second string, so the match is at 12.
  EXPECT_EQ(find_lua_table_end("{ '}' \"\\\"}\" }", 0), 12u);
  EXPECT_EQ(find_lua_table_end("{ -- }\n }", 0), 8u);
  // The comment runs to the end of the text and takes the brace with it, so there is no match to
  // report.
  EXPECT_FALSE(find_lua_table_end("{ -- }", 0));
  // A long comment's brace on a later line counts as code.
  EXPECT_EQ(find_lua_table_end("{ --[[\n } ]]\n }", 0), 8u);
  // An unclosed string swallows the rest of the text, which gives no result instead of a guess.
  EXPECT_FALSE(find_lua_table_end("{ \"}", 0));
}

TEST(LineBounds, ExcludeTheLineEnding) {
  // The lines start at 0, 4 and 7. The first ends at 2 because its CR is excluded too, and the
  // last has no line ending, so its end is the text's size, 9.
  const std::string t = "ab\r\ncd\nef";
  EXPECT_EQ(profile_keys_line_bounds(t, 1), std::make_pair(std::size_t{0}, std::size_t{2}));
  EXPECT_EQ(profile_keys_line_bounds(t, 5), std::make_pair(std::size_t{4}, std::size_t{6}));
  EXPECT_EQ(profile_keys_line_bounds(t, 8), std::make_pair(std::size_t{7}, std::size_t{9}));
}

TEST(FindNamedSubtables, BothQuoteFormsWithinTheBraceGap) {
  const std::string t = "X = {\n ['profileKeys'] = {\n },\n [\"profileKeys\"] = {\n },\n}\n";
  EXPECT_EQ(find_named_subtables(t, {0, t.size()}, "profileKeys").size(), 2u);
  // The " =" after the name already takes two bytes of the gap, hence gap - 2 blanks. A gap of 256
  // is the largest one accepted and 257 the first one refused.
  for (std::size_t gap : {256u, 257u}) {
    // The gap counts the bytes between the name and its brace.
    const std::string g = "[\"profileKeys\"] =" + std::string(gap - 2, ' ') + "{ }";
    EXPECT_EQ(find_named_subtables(g, {0, g.size()}, "profileKeys").size(), gap <= 256 ? 1u : 0u)
        << gap;
  }
  // A name with no "=" after it ends the pass.
  const std::string stop = "[\"profileKeys\"] x";
  EXPECT_TRUE(find_named_subtables(stop, {0, stop.size()}, "profileKeys").empty());
}

TEST(CopyProfileKeyBinding, InsertsAfterTheSourceLine) {
  // The new line repeats the source line with only the key exchanged, so it takes over the two
  // tabs and the comma. Searching for both lines as one string also proves that the new one
  // directly follows its source.
  const auto got = copy_profile_key_binding(kDb, "Hero - Realm", "Alt - Realm").value();
  EXPECT_EQ(got.count, 1u);
  EXPECT_NE(
      got.text.find("\t\t[\"Hero - Realm\"] = \"Tank\",\n\t\t[\"Alt - Realm\"] = \"Tank\",\n"),
      std::string::npos);
  // CR LF files get CR LF.
  const auto win = copy_profile_key_binding(crlf(kDb), "Hero - Realm", "Alt - Realm").value();
  EXPECT_NE(win.text.find("\"Tank\",\r\n\t\t[\"Alt - Realm\"] = \"Tank\",\r\n"), std::string::npos);
}

TEST(CopyProfileKeyBinding, ReplacesAnExistingTargetLine) {
  // The target already has a line here, so that line is replaced and no second one is added.
  // "Default" occurs just once in the sample, which makes its absence proof that the old value is
  // gone.
  const auto got = copy_profile_key_binding(kDb, "Hero - Realm", "Other - Realm").value();
  EXPECT_EQ(got.count, 1u);
  EXPECT_NE(got.text.find("[\"Other - Realm\"] = \"Tank\","), std::string::npos);
  EXPECT_EQ(got.text.find("\"Default\""), std::string::npos);
  // Already the same: still counted, text unchanged.
  const auto again = copy_profile_key_binding(got.text, "Hero - Realm", "Other - Realm").value();
  EXPECT_EQ(again.text, got.text);
  EXPECT_EQ(again.count, 1u);
}

TEST(CopyProfileKeyBinding, RefusesWhatItCannotDoSafely) {
  // A refusal covers both a pointless request, where the two keys are equal, and one that has no
  // binding to copy from.
  EXPECT_FALSE(copy_profile_key_binding(kDb, "Hero - Realm", "Hero - Realm"));
  EXPECT_FALSE(copy_profile_key_binding(kDb, "Nobody - Realm", "Alt - Realm"));
  // Source and target bound on one line: replacing it would lose the source.
  const std::string one_line =
      "X = {\n [\"profileKeys\"] = {\n  [\"A - R\"] = \"P\", [\"B - R\"] = \"Q\",\n },\n}\n";
  EXPECT_FALSE(copy_profile_key_binding(one_line, "A - R", "B - R"));
  // Single-quoted keys are not character keys.
  const std::string single = "X = {\n ['profileKeys'] = {\n  ['A - R'] = 'P',\n },\n}\n";
  EXPECT_FALSE(copy_profile_key_binding(single, "A - R", "B - R"));
}

TEST(CopyProfileKeyBinding, KeepsLuaValidWhenTheSourceLineHasNoComma) {
  // Two edits meet here: the source line gains the comma it lacked, and the new line is added
  // after it. Without the first edit the two entries would stand side by side with no separator,
  // which Lua does not parse. The comma after the new last entry is allowed.
  const std::string last = "X = {\n [\"profileKeys\"] = {\n  [\"A - R\"] = \"P\"\n },\n}\n";
  const auto got = copy_profile_key_binding(last, "A - R", "B - R").value();
  EXPECT_EQ(
      got.text,
      "X = {\n [\"profileKeys\"] = {\n  [\"A - R\"] = \"P\",\n  [\"B - R\"] = \"P\",\n },\n}\n");
}

TEST(CopyProfileKeyBinding, EscapedKeysMatchOnlyEscapedEntries) {
  const std::string t = "X = {\n [\"profileKeys\"] = {\n  [\"Q\\\"x - R\"] = \"P\",\n },\n}\n";
  // Callers pass the key unescaped. Q"x is looked up as Q\"x and matches, while a key that is
  // already escaped gets escaped again, to Q\\\"x, and matches nothing.
  EXPECT_TRUE(copy_profile_key_binding(t, "Q\"x - R", "B - R"));
  EXPECT_FALSE(copy_profile_key_binding(t, "Q\\\"x - R", "B - R"));
}

// A profileKeys table (or several) around `entries`, as the rewriters see it.
std::string keys_table(std::string_view entries) {
  // The closing brace follows the entries directly, so they must end with their own LF. Otherwise
  // the brace would share the last entry's line, a shape the rewriter refuses when that line is
  // the source or target.
  return "X = {\n [\"profileKeys\"] = {\n" + std::string(entries) + " },\n}\n";
}

TEST(CopyProfileKeyBinding, RealWorldShapes) {
  struct Case {
    std::string what, text, source, target;
    std::optional<std::string> want;  // nothing: refused
    // Compared only where a text is expected; a refused case has no count.
    std::uint64_t count = 1;
  };
  // The wanted texts are complete, so a stray change outside the table fails as well. In the first
  // case the comma has to go before "--", since behind it the comma would be part of the comment.
  // A value that equals the source key must stay as it is: only the key is exchanged, or the
  // character would be bound to a profile of another name.
  const Case cases[] = {
      {"a last entry with a comment gets its comma before the comment",
       keys_table("  [\"A - R\"] = \"P\" -- main\n"), "A - R", "B - R",
       keys_table("  [\"A - R\"] = \"P\", -- main\n  [\"B - R\"] = \"P\", -- main\n")},
      {"dashes inside the profile name are no comment", keys_table("  [\"A - R\"] = \"P--x\"\n"),
       "A - R", "B - R", keys_table("  [\"A - R\"] = \"P--x\",\n  [\"B - R\"] = \"P--x\",\n")},
      {"a key with a backslash matches its doubled form",
       keys_table("  [\"Q\\\\x - R\"] = \"P\",\n"), "Q\\x - R", "B - R",
       keys_table("  [\"Q\\\\x - R\"] = \"P\",\n  [\"B - R\"] = \"P\",\n")},
      {"a single backslash is another key", keys_table("  [\"Q\\x - R\"] = \"P\",\n"), "Q\\x - R",
       "B - R", std::nullopt},
      {"non-ASCII keys; a value equal to the source key stays",
       keys_table("\t\t[\"Zoë - Ревущий фьорд\"] = \"Zoë - Ревущий фьорд\",\n"),
       "Zoë - Ревущий фьорд", "Íñigo - Confrérie du Thorium",
       keys_table("\t\t[\"Zoë - Ревущий фьорд\"] = \"Zoë - Ревущий фьорд\",\n"
                  "\t\t[\"Íñigo - Confrérie du Thorium\"] = \"Zoë - Ревущий фьорд\",\n")},
      {"braces and the table's name inside strings before the table",
       "X = {\n [\"note\"] = \"} -- {\",\n [\"profileKeys\"] = {\n  [\"A - R\"] = \"P\",\n },\n}\n",
       "A - R", "B - R",
       "X = {\n [\"note\"] = \"} -- {\",\n [\"profileKeys\"] = {\n  [\"A - R\"] = \"P\",\n"
       "  [\"B - R\"] = \"P\",\n },\n}\n"},
      {"no blanks around '=' and the last entry without its comma",
       "X={\n[\"profileKeys\"]={\n[\"A - R\"]=\"P\"\n}\n}\n", "A - R", "B - R",
       "X={\n[\"profileKeys\"]={\n[\"A - R\"]=\"P\",\n[\"B - R\"]=\"P\",\n}\n}\n"},
      {"a string holding the single-quoted table name",
       "X = {\n [\"note\"] = \"['profileKeys'] = {\",\n [\"profileKeys\"] = {\n  [\"A - R\"] = "
       "\"P\",\n },\n}\n",
       "A - R", "B - R",
       "X = {\n [\"note\"] = \"['profileKeys'] = {\",\n [\"profileKeys\"] = {\n  [\"A - R\"] = "
       "\"P\",\n"
       "  [\"B - R\"] = \"P\",\n },\n}\n"},
      {"namespaces: every profileKeys table with the source changes",
       "DB = {\n [\"namespaces\"] = {\n  [\"Mod\"] = {\n   [\"profileKeys\"] = {\n"
       "    [\"A - R\"] = \"A - R\",\n   },\n  },\n },\n [\"profileKeys\"] = {\n"
       "  [\"A - R\"] = \"Default\",\n },\n}\n",
       "A - R", "B - R",
       "DB = {\n [\"namespaces\"] = {\n  [\"Mod\"] = {\n   [\"profileKeys\"] = {\n"
       "    [\"A - R\"] = \"A - R\",\n    [\"B - R\"] = \"A - R\",\n   },\n  },\n },\n"
       " [\"profileKeys\"] = {\n  [\"A - R\"] = \"Default\",\n  [\"B - R\"] = \"Default\",\n "
       "},\n}\n",
       2},
      {"a table on one line cannot take a second line",
       "X = {\n [\"profileKeys\"] = { [\"A - R\"] = \"P\" },\n}\n", "A - R", "B - R", std::nullopt},
      {"the closing brace on the source line",
       "X = {\n [\"profileKeys\"] = {\n  [\"A - R\"] = \"P\" },\n}\n", "A - R", "B - R",
       std::nullopt},
      {"the closing brace on the target line",
       "X = {\n [\"profileKeys\"] = {\n  [\"A - R\"] = \"P\",\n  [\"B - R\"] = \"Q\" },\n}\n",
       "A - R", "B - R", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = copy_profile_key_binding(c.text, c.source, c.target);
    if (!c.want) {
      // The message reads the result only when the check fails, which is exactly when there is a
      // result to read.
      EXPECT_FALSE(got) << c.what << "\n" << got->text;
      continue;
    }
    // Must stop the test rather than just note a failure, because the next lines read the result.
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->text, *c.want) << c.what;
    EXPECT_EQ(got->count, c.count) << c.what;
  }
}

TEST(CopyProfileKeyBinding, CommentsAreNoBindingsAndTheLastAssignmentWins) {
  struct Case {
    std::string what, entries;
    std::optional<std::string> want;  // nothing: the text keeps its bindings
  };
  // The positions matter as much as the values. With the source bound twice, the new line follows
  // the second one and takes "Last". With the target bound twice, only the later line is replaced
  // and "Q1" stays, since the later entry overrides it anyway. A commented-out target counts as
  // absent, so a line is inserted and the comment is left alone.
  const Case cases[] = {
      {"only a commented-out source line", "  -- [\"A - R\"] = \"Old\",\n  [\"C - R\"] = \"P\",\n",
       std::nullopt},
      {"a source line after its commented-out copy",
       "  -- [\"A - R\"] = \"Old\",\n  [\"A - R\"] = \"P\",\n",
       "  -- [\"A - R\"] = \"Old\",\n  [\"A - R\"] = \"P\",\n  [\"B - R\"] = \"P\",\n"},
      {"the source bound twice: Lua keeps the last",
       "  [\"A - R\"] = \"First\",\n  [\"A - R\"] = \"Last\",\n",
       "  [\"A - R\"] = \"First\",\n  [\"A - R\"] = \"Last\",\n  [\"B - R\"] = \"Last\",\n"},
      {"a commented-out target line is no binding to replace",
       "  [\"A - R\"] = \"P\",\n  -- [\"B - R\"] = \"Q\",\n",
       "  [\"A - R\"] = \"P\",\n  [\"B - R\"] = \"P\",\n  -- [\"B - R\"] = \"Q\",\n"},
      {"the target bound twice: the last is the one Lua keeps",
       "  [\"B - R\"] = \"Q1\",\n  [\"A - R\"] = \"P\",\n  [\"B - R\"] = \"Q2\",\n",
       "  [\"B - R\"] = \"Q1\",\n  [\"A - R\"] = \"P\",\n  [\"B - R\"] = \"P\",\n"},
      {"the source key in a trailing comment", "  [\"C - R\"] = \"P\", -- was [\"A - R\"]\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Input and expected text go through the same wrapper, so the cases above need to spell out
    // only the entries.
    const auto got = copy_profile_key_binding(keys_table(c.entries), "A - R", "B - R");
    if (!c.want) {
      EXPECT_FALSE(got) << c.what << "\n" << got->text;
      continue;
    }
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->text, keys_table(*c.want)) << c.what;
  }
}

TEST(AssignProfileKeyBindings, TakesTheLastBindingAndSkipsComments) {
  // Old, First and Last each have a profile table, so picking the wrong binding would still
  // produce a result and show up as a wrong name in the text instead of as a refusal.
  const std::string package =
      "MyDB = {\n [\"profileKeys\"] = {\n  -- [\"H - R\"] = \"Old\",\n  [\"H - R\"] = \"First\",\n"
      "  [\"H - R\"] = \"Last\",\n },\n [\"profiles\"] = {\n  [\"Old\"] = {\n  },\n"
      "  [\"First\"] = {\n  },\n  [\"Last\"] = {\n   [\"scale\"] = 3,\n  },\n },\n}\n";
  const std::string installed =
      "MyDB = {\n [\"profileKeys\"] = {\n  [\"T - R\"] = \"Mine\",\n  -- [\"T - R\"] = \"x\",\n "
      "},\n"
      " [\"profiles\"] = {\n },\n}\n";
  const auto got = assign_profile_key_bindings(installed, package, "H - R", "T - R").value();
  // The replaced binding loses its indentation: the whole old line is exchanged for a bare entry.
  // The copied profile likewise starts at its bracket, while its inner lines keep the blanks they
  // had in the package.
  EXPECT_EQ(
      got.text,
      "MyDB = {\n [\"profileKeys\"] = {\n[\"T - R\"] = \"Last\",\n  -- [\"T - R\"] = \"x\",\n "
      "},\n [\"profiles\"] = {\n[\"Last\"] = {\n   [\"scale\"] = 3,\n  },\n },\n}\n");
}

TEST(AssignProfileKeyBindings, MergesTheProfileAndBindsTheTarget) {
  const std::string installed =
      "\nMyDB = {\n"
      "\t[\"profileKeys\"] = {\n"
      "\t\t[\"Alt - Home\"] = \"Default\",\n"
      "\t},\n"
      "\t[\"profiles\"] = {\n"
      "\t\t[\"Default\"] = {\n"
      "\t\t},\n"
      "\t},\n"
      "}\n";
  const auto got =
      assign_profile_key_bindings(installed, kDb, "Hero - Realm", "Alt - Home").value();
  // Counts the one profiles table that was changed; the new binding in profileKeys adds nothing to
  // it.
  EXPECT_EQ(got.count, 1u);
  EXPECT_NE(got.text.find("[\"Alt - Home\"] = \"Tank\","), std::string::npos);
  EXPECT_NE(got.text.find("[\"profiles\"] = {\n[\"Tank\"] = {\n\t\t\t[\"scale\"] = 2,\n\t\t},"),
            std::string::npos);
  // Applying it again replaces the entry instead of adding a second one.
  const auto twice =
      assign_profile_key_bindings(got.text, kDb, "Hero - Realm", "Alt - Home").value();
  // The second run finds "Tank" in place and replaces it with the same bytes, so repeating an
  // assignment does not make the file grow.
  EXPECT_EQ(twice.text, got.text);
}

TEST(AssignProfileKeyBindings, CopiedLastEntryGetsItsComma) {
  const std::string package =
      "MyDB = {\n [\"profileKeys\"] = {\n  [\"Hero - Realm\"] = \"Tank\",\n },\n"
      " [\"profiles\"] = {\n  [\"Tank\"] = {\n   [\"scale\"] = 2,\n  }\n },\n}\n";
  const std::string installed =
      "MyDB = {\n [\"profileKeys\"] = {\n },\n [\"profiles\"] = {\n  [\"Default\"] = {\n  },\n "
      "},\n}\n";
  const auto got =
      assign_profile_key_bindings(installed, package, "Hero - Realm", "Alt - Home").value();
  // The copied entry goes in front of the existing "Default" entry, so it needs a comma that it
  // did not have as the last entry of the package.
  EXPECT_NE(got.text.find(
                "[\"profiles\"] = {\n[\"Tank\"] = {\n   [\"scale\"] = 2,\n  },\n  [\"Default\"]"),
            std::string::npos)
      << got.text;
}

TEST(AssignProfileKeyBindings, EdgeCasesOfTheProfileSearch) {
  const std::string installed = "MyDB = {\n [\"profileKeys\"] = {\n },\n}\n";
  // Empty binding: the next profileKeys table is searched.
  const std::string two_tables =
      "MyDB = {\n [\"profileKeys\"] = {\n  [\"H - R\"] = \"\",\n },\n"
      " ['profileKeys'] = {\n  [\"H - R\"] = \"P\",\n },\n"
      " [\"profiles\"] = {\n  [\"P\"] = {\n  },\n },\n}\n";
  const auto got = assign_profile_key_bindings(installed, two_tables, "H - R", "T - R").value();
  // A count of zero is not a refusal: the text did change. Callers have to test the optional, not
  // the count.
  EXPECT_EQ(got.count, 0u);  // no installed profiles table: only the binding
  EXPECT_NE(got.text.find("[\"profileKeys\"] = {\n[\"T - R\"] = \"P\","), std::string::npos);
  // A bound profile without data changes nothing.
  const std::string no_data = "MyDB = {\n [\"profileKeys\"] = {\n  [\"H - R\"] = \"P\",\n },\n}\n";
  EXPECT_FALSE(assign_profile_key_bindings(installed, no_data, "H - R", "T - R"));
  EXPECT_FALSE(assign_profile_key_bindings("", two_tables, "H - R", "T - R"));
}

TEST(AssignProfileKeyBindings, InsertsWithLfAndRefusesABindingOnTheBraceLine) {
  const std::string package =
      "MyDB = {\n [\"profileKeys\"] = {\n  [\"H - R\"] = \"P\",\n },\n"
      " [\"profiles\"] = {\n  [\"P\"] = {\n  },\n },\n}\n";
  const std::string installed =
      crlf("MyDB = {\n [\"profileKeys\"] = {\n },\n [\"profiles\"] = {\n },\n}\n");
  // Unlike the copy, which follows the file's line endings, an assignment inserts an LF and the
  // entry right behind the opening brace. The brace's old CR LF then ends the inserted line, so
  // the result mixes both endings.
  const auto got = assign_profile_key_bindings(installed, package, "H - R", "T - R").value();
  EXPECT_EQ(got.text,
            "MyDB = {\r\n [\"profileKeys\"] = {\n[\"T - R\"] = \"P\",\r\n },\r\n"
            " [\"profiles\"] = {\n[\"P\"] = {\n  },\r\n },\r\n}\r\n");
  EXPECT_EQ(got.count, 1u);
  // The target's line also holds the table's opening brace, and replacing the whole line would
  // take the brace away.
  const std::string one_line =
      "MyDB = {\n [\"profileKeys\"] = { [\"T - R\"] = \"Q\" },\n [\"profiles\"] = {\n },\n}\n";
  EXPECT_FALSE(assign_profile_key_bindings(one_line, package, "H - R", "T - R"));
}

TEST(ApplyTextEdits, HighestStartFirstAndOverlapsRefused) {
  // Inserting Y at 4 first gives abcdYef, and replacing the b at 1 then gives aXcdYef. Working
  // from the end keeps the lower offsets valid, since they refer to the unedited text.
  EXPECT_EQ(apply_text_edits("abcdef", {{1, 2, "X"}, {4, 4, "Y"}}), "aXcdYef");
  EXPECT_FALSE(apply_text_edits("abcdef", {{1, 4, "X"}, {3, 5, "Y"}}));
  // An end of 9 lies beyond the three bytes of text and is refused, not cut down to fit.
  EXPECT_FALSE(apply_text_edits("abc", {{2, 9, "X"}}));
}

// GoogleTest creates a new object for each test, so each one gets its own installation and may
// write, rename or break files without affecting the others.
class RebindInDir : public ::testing::Test {
 protected:
  void SetUp() override {
    made = fixtures::build_installation(
        tmp.path(), fixtures::FixtureSpec{.realms = 1, .characters = 2, .addons = 4});
    source = made.characters[0];
    folder = made.game_path / "WTF" / "Account" / source.account / "SavedVariables";
  }
  TempDir tmp;
  fixtures::FixtureInstallation made;
  fixtures::FixtureCharacter source;
  fs::Path folder;
};

TEST_F(RebindInDir, CountsAndWritesEveryLuaFile) {
  (void)fs::create_directories(folder / "sub.lua");
  // The same text as Upper.LUA apart from a final 0xFF byte, which cannot occur in UTF-8. This is
  // the file counted as skipped; the folder named sub.lua is in no count.
  ondri::testing::write_all(
      folder / "Broken.LUA",
      "X = {\n [\"profileKeys\"] = {\n  [\"" + source.profile_key() + "\"] = \"P\",\n },\n}\n\xff");
  ondri::testing::write_all(
      folder / "Upper.LUA",
      "X = {\n [\"profileKeys\"] = {\n  [\"" + source.profile_key() + "\"] = \"P\",\n },\n}\n");
  // The backup's name ends in .bak, so it must come through the writing run byte for byte.
  const std::string before = read_all(folder / (made.addons[0].folder + ".lua.bak"));
  // With write off the files are still read and their changes counted, which is what lets this
  // serve as a preview of the run below.
  const auto plan = rebind_profile_keys_in_dir(folder, source.profile_key(), "New - Realm", false);
  // Four AddOn files, the helper module, the retired AddOn and Upper.LUA.
  EXPECT_EQ(plan.changedFileCount, 7u);
  EXPECT_EQ(plan.writtenFileCount, 0u);
  EXPECT_EQ(plan.skippedFileCount, 1u);
  EXPECT_EQ(read_all(folder / (made.addons[0].folder + ".lua")).find("New - Realm"),
            std::string::npos);

  const auto done = rebind_profile_keys_in_dir(folder, source.profile_key(), "New - Realm", true);
  EXPECT_EQ(done.writtenFileCount, 7u);
  EXPECT_TRUE(done.failedWrites.empty());
  EXPECT_NE(read_all(folder / (made.addons[0].folder + ".lua")).find("[\"New - Realm\"]"),
            std::string::npos);
  EXPECT_EQ(read_all(folder / (made.addons[0].folder + ".lua.bak")), before);

  // A file that cannot be read moves from one count to the other: skipped goes from 1 to 2 and
  // changed from 7 to 6. The folder as a whole does not fail.
  fs::Faults faults;
  faults.fail_read(folder / "Upper.LUA");
  const auto unreadable =
      rebind_profile_keys_in_dir(folder, source.profile_key(), "Third - Realm", false);
  EXPECT_EQ(unreadable.skippedFileCount, 2u);
  EXPECT_EQ(unreadable.changedFileCount, 6u);
}

TEST_F(RebindInDir, FailedWritesAreReportedAndLeaveTheFileWhole) {
  const fs::Path victim = folder / (made.addons[1].folder + ".lua");
  const std::string before = read_all(victim);
  fs::Faults faults;
  faults.fail_write(victim);
  faults.fail_rename(victim);
  const auto done = rebind_profile_keys_in_dir(folder, source.profile_key(), "New - Realm", true);
  ASSERT_EQ(done.failedWrites.size(), 1u);
  EXPECT_EQ(done.failedWrites[0].path, victim);
  // One failed file does not stop the run; the other changed files are still written.
  EXPECT_EQ(done.writtenFileCount + 1, done.changedFileCount);
  EXPECT_EQ(read_all(victim), before);
  // A failed write must also clean up its temporary sibling, or the leftovers would pile up next
  // to the real files.
  const auto listing = fs::list_dir(folder, fs::Follow::no).value();
  for (const auto& e : listing) {
    EXPECT_FALSE(e.name.ends_with(".tmp") || fs::is_partial_name(e.name)) << e.name;
  }
}

// The clone holds the folder open from the game folder down: a folder
// swapped for a link to one outside after that is never written through.
TEST_F(RebindInDir, AFolderSwappedForALinkAfterItWasOpenedIsNotWrittenThrough) {
  const std::vector<std::string> below = {"WTF", "Account", source.account, "SavedVariables"};
  // Has to be opened before the rename below: the handle stays with the folder itself, not with
  // its path, and that is what the test relies on.
  auto held = fs::Dir::open_below(made.game_path, below, false);
  ASSERT_TRUE(held);
  const fs::Path outside = tmp.path() / "outside";
  // A full copy has the same files and bindings, so a write that went by the path would succeed
  // there and be noticed, instead of failing for lack of a file.
  std::filesystem::copy(folder, outside, std::filesystem::copy_options::recursive);
  const fs::Path moved = folder.parent_path() / "SavedVariables.moved";
  std::filesystem::rename(folder, moved);
  std::filesystem::create_directory_symlink(outside, folder);
  const std::string name = made.addons[0].folder + ".lua";
  const std::string outside_before = read_all(outside / name);

  const auto done = rebind_profile_keys_in_dir(folder, source.profile_key(), "New - Realm", true,
                                               {.into = &*held});
  EXPECT_GT(done.writtenFileCount, 0u);
  EXPECT_TRUE(done.failedWrites.empty());
  EXPECT_EQ(read_all(outside / name), outside_before);
  // The new binding arrives in the renamed folder, which is the one the handle still refers to.
  EXPECT_NE(read_all(moved / name).find("[\"New - Realm\"]"), std::string::npos);
  const auto listing = fs::list_dir(outside, fs::Follow::no).value();
  for (const auto& e : listing) EXPECT_FALSE(fs::is_partial_name(e.name)) << e.name;
}

TEST_F(RebindInDir, FilesOverTheSizeLimitAreSkippedUnread) {
  const fs::Path big = folder / (made.addons[0].folder + ".lua");
  // One byte less than the file's size puts this file just over the limit.
  const auto limit = std::filesystem::file_size(big) - 1;
  fs::ScopedReadCount reads;
  const auto all = rebind_profile_keys_in_dir(folder, source.profile_key(), "New - Realm", false);
  const auto capped = rebind_profile_keys_in_dir(folder, source.profile_key(), "New - Realm", false,
                                                 {.maxFileBytes = limit});
  // The counter spans both runs: the first reads the file once and the capped one adds nothing.
  EXPECT_EQ(reads.of(big), 1u);
  // Only "more" can be expected, because other files in the folder may be over the limit too.
  EXPECT_GT(capped.skippedFileCount, all.skippedFileCount);
  EXPECT_EQ(std::count(capped.changedFiles.begin(), capped.changedFiles.end(), big), 0);
}

TEST_F(RebindInDir, NamedFilesArePassedOverUnread) {
  const fs::Path skipped = folder / (made.addons[1].folder + ".lua");
  const std::string before = read_all(skipped);
  fs::ScopedReadCount reads;
  const auto all = rebind_profile_keys_in_dir(folder, source.profile_key(), "New - Realm", false);
  const auto done =
      rebind_profile_keys_in_dir(folder, source.profile_key(), "New - Realm", true,
                                 {.skipNames = {skipped.filename().string(), "Missing.lua"}});
  EXPECT_EQ(reads.of(skipped), 1u);
  EXPECT_EQ(done.changedFileCount + 1, all.changedFileCount);
  // Files passed over by name do not count as skipped, unlike those over the size limit.
  EXPECT_EQ(done.skippedFileCount, all.skippedFileCount);
  EXPECT_EQ(read_all(skipped), before);
}

TEST_F(RebindInDir, ACommentedOutBindingIsNotCountedAsRebound) {
  ondri::testing::write_all(
      folder / "Gone.lua",
      "X = {\n [\"profileKeys\"] = {\n  -- [\"" + source.profile_key() + "\"] = \"P\",\n },\n}\n");
  const auto plan = rebind_profile_keys_in_dir(folder, source.profile_key(), "New - Realm", false);
  // The source key is in the file, but only inside a comment, so finding the bytes alone must not
  // put the file on the list.
  EXPECT_EQ(std::count(plan.changedFiles.begin(), plan.changedFiles.end(), folder / "Gone.lua"), 0);
}

// A file far larger than the windows it is read through, with bindings on
// both sides of a window's edge, is rewritten exactly as its text would be.
TEST_F(RebindInDir, LargeFilesAreRewrittenAsTheirText) {
  std::string text = "Big = {\n [\"data\"] = {\n";
  // The filler ends less than one entry past 2^20 - 40 bytes, which places the table's opening and
  // its first binding around the 1 MiB offset.
  for (int i = 0; text.size() < (1u << 20) - 40; ++i)
    text += "  [\"k" + std::to_string(i) + "\"] = \"v\",\n";
  text += " },\n [\"profileKeys\"] = {\n  [\"" + source.profile_key() + "\"] = \"Édition\",\n";
  // Pushes the second source binding out to about 3 MiB. The scan cannot settle for the first one,
  // since the later "Late" is the value that counts.
  for (int i = 0; text.size() < (3u << 20); ++i)
    text += "  [\"Alt" + std::to_string(i) + " - R\"] = \"Default\",\n";
  text += "  [\"" + source.profile_key() + "\"] = \"Late\",\n },\n}\n";
  const fs::Path big = folder / "Big.lua";
  ondri::testing::write_all(big, text);
  // The in-memory rewrite supplies the expected text, so reading through windows must give the
  // same bytes. The check after it makes sure that this reference did pick the later binding.
  const auto want = copy_profile_key_binding(text, source.profile_key(), "New - Realm").value();
  EXPECT_NE(want.text.find("[\"New - Realm\"] = \"Late\","), std::string::npos);
  const auto done = rebind_profile_keys_in_dir(folder, source.profile_key(), "New - Realm", true);
  EXPECT_TRUE(done.failedWrites.empty());
  EXPECT_EQ(read_all(big), want.text);
  const auto listing = fs::list_dir(folder, fs::Follow::no).value();
  for (const auto& e : listing) EXPECT_FALSE(fs::is_partial_name(e.name)) << e.name;
}

TEST(RebindInDirMissing, AnUnlistableFolderGivesZeros) {
  // A folder that cannot be listed raises no error even with write on, so the result looks the
  // same as that of a folder without Lua files.
  const auto out = rebind_profile_keys_in_dir("/nonexistent/ondri", "a", "b", true);
  EXPECT_EQ(out.changedFileCount + out.writtenFileCount + out.skippedFileCount, 0u);
}

TEST(FixtureFiles, EveryCharacterCanBeCopiedInRealSavedVariables) {
  TempDir tmp;
  const auto made =
      fixtures::build_installation(tmp.path(), fixtures::FixtureSpec{.characters = 3, .addons = 3});
  for (const auto& c : made.characters) {
    const auto file = made.game_path / "WTF/Account" / c.account / "SavedVariables" /
                      (made.addons[2].folder + ".lua");
    const auto text = read_all(file);
    const auto got = copy_profile_key_binding(text, c.profile_key(), "Clone - Realm");
    ASSERT_TRUE(got) << c.profile_key();
    // This AddOn's file has one table per saved variable, and each of them must receive the new
    // binding.
    EXPECT_EQ(got->count, made.addons[2].saved_variables.size());
    // The same number of tables before and after shows that the inserted lines neither opened a
    // table nor cost one its closing brace.
    EXPECT_EQ(find_lua_tables(got->text).size(), find_lua_tables(text).size());
  }
}

}  // namespace
}  // namespace ondri::profile_keys
