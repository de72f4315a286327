// The bridge's texts, the permission sets and the asset lookup.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/acl.hpp"
#include "framework/app.hpp"
#include "framework/assets.hpp"
#include "framework/gtk/app_impl.hpp"
#include "framework/protocol.hpp"

namespace ondri::framework {
namespace {

TEST(Protocol, HandsTheArgumentsOnAsThePageWroteThem) {
  // Key order, blanks, a key given twice and a lone surrogate all reach the
  // command's own reader unchanged; the channels named anywhere are collected.
  const std::string args =
      R"({ "gamePath":"/g", "onProgress":"__channel:7", "deep":[{"x":"__channel:8"}],)"
      R"( "other":"__channel:", "gamePath":"/h", "s":"\ud800", "esc":"__channel:\u0039" })";
  // The arguments are spliced in as raw text, so the comparison with `args` below is byte for
  // byte.
  auto call = parse_call(R"({"id":4,"cmd":"scan","args":)" + args + "}");
  ASSERT_TRUE(call) << call.error().reason;
  EXPECT_EQ(call->id, 4);
  EXPECT_EQ(call->cmd, "scan");
  // Sorted because the test does not fix the order in which channels are collected.
  std::sort(call->channels.begin(), call->channels.end());
  EXPECT_EQ(call->channels, (std::vector<std::string>{"__channel:7", "__channel:8"}));
  EXPECT_EQ(call->args_json, args);
  // Members in another order and blanks around them.
  auto reordered =
      parse_call(" {\"args\" : [1, {\"a\":\"}\"}] , \"cmd\":\"c\\u0061ll\", \"id\" : -2 } ");
  ASSERT_TRUE(reordered) << reordered.error().reason;
  EXPECT_EQ(reordered->cmd, "call");
  EXPECT_EQ(reordered->id, -2);
  // The brace inside the string must not end the object, and the blank after the comma survives
  // while those around the member are dropped.
  EXPECT_EQ(reordered->args_json, R"([1, {"a":"}"}])");
}

// A null counts as no arguments at all. With "bytes" set, the result is nullopt even though "args"
// is present, so callers can tell a binary call from one with an empty object.
TEST(Protocol, MissingArgumentsAreAnEmptyObjectAndBytesHaveNoJson) {
  EXPECT_EQ(parse_call(R"({"id":1,"cmd":"a"})")->args_json, "{}");
  EXPECT_EQ(parse_call(R"({"id":1,"cmd":"a","args":null})")->args_json, "{}");
  EXPECT_EQ(parse_call(R"({"id":1,"cmd":"a","bytes":true,"args":[1]})")->args_json, std::nullopt);
}

TEST(Protocol, ADeeplyNestedCallIsReadWithoutRecursion) {
  // Far deeper than any call stack would take one frame per level.
  const std::size_t depth = 2'000'000;
  // Two million opening brackets and as many closing ones, four million characters in all, which
  // the reader has to hand on at full length.
  const std::string args = std::string(depth, '[') + std::string(depth, ']');
  auto call = parse_call(R"({"id":9,"cmd":"scan_wow_wtf","args":)" + args + "}");
  ASSERT_TRUE(call) << call.error().reason;
  EXPECT_EQ(call->args_json->size(), args.size());
  // The same depth with no closing bracket, so the final brace meets an open array. The id stands
  // before the fault and must still be reported.
  auto broken = parse_call(R"({"id":9,"cmd":"x","args":)" + std::string(depth, '[') + "}");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().id, 9);
}

// A refused call can only be answered if its id is known, so the error carries the id whenever one
// was read before the fault. A string, a fraction or a number beyond 64 bits is no id. The cases
// also show the command being held to stricter rules than the arguments: a lone surrogate in the
// name or a second "cmd" refuses the call, while the first test lets both kinds of oddity through
// inside "args".
TEST(Protocol, WhatIsNoCallKeepsItsIdWhenItHasOne) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> id;
  } cases[] = {
      {"", std::nullopt},
      {"[]", std::nullopt},
      {"{\"cmd\":\"a\"}", std::nullopt},
      {"{\"id\":\"1\",\"cmd\":\"a\"}", std::nullopt},
      {"{\"id\":1.5,\"cmd\":\"a\"}", std::nullopt},
      {"{\"id\":99999999999999999999,\"cmd\":\"a\"}", std::nullopt},
      {"{\"id\":1}", 1},
      {"{\"id\":2,\"cmd\":2}", 2},
      {"{\"id\":3,\"cmd\":\"\\ud800\"}", 3},
      {"{\"id\":4,\"cmd\":\"a\",\"args\":{}} trailing", 4},
      {"{\"id\":5,\"cmd\":\"a\",\"args\":{\"a\":[}}}", 5},
      {"{\"id\":6,\"cmd\":\"a\",\"args\":\"unterminated}", 6},
      {"{\"id\":7,\"cmd\":\"a\",\"cmd\":\"b\"}", 7},
      {"{\"id\":8,\"cmd\":\"a\" \"args\":{}}", 8},
  };
  for (const auto& c : cases) {
    auto call = parse_call(c.text);
    ASSERT_FALSE(call) << c.text;
    EXPECT_EQ(call.error().id, c.id) << c.text;
    // Each refusal must also say why, whatever the wording.
    EXPECT_FALSE(call.error().reason.empty()) << c.text;
  }
}

// Values arrive as finished JSON and are placed in the envelope as they are; only names and plain
// strings need quoting.
TEST(Protocol, EnvelopesAreCompactJson) {
  EXPECT_EQ(answer_message(3, true, R"({"a":1})"), R"({"id":3,"ok":true,"value":{"a":1}})");
  EXPECT_EQ(answer_message(3, false, R"("no")"), R"({"id":3,"ok":false,"error":"no"})");
  // An empty value text would leave `"value":` with nothing after it, which is not JSON, so null
  // takes its place.
  EXPECT_EQ(answer_message(3, true, ""), R"({"id":3,"ok":true,"value":null})");
  EXPECT_EQ(channel_message("__channel:1", "5"), R"({"channel":"__channel:1","message":5})");
  EXPECT_EQ(event_message("deep-link://new-url", R"(["ondri://p/x"])"),
            R"({"event":"deep-link://new-url","payload":["ondri://p/x"]})");
  EXPECT_EQ(json_string("a \"b\"\n"), R"("a \"b\"\n")");
}

// Permission depends on the window's label and the command together. The main window may close or
// restart but not resize, hide or exit directly, and the other two labels are refused even
// harmless reads such as the version.
TEST(Permissions, OnlyMainMayCallTheTitleBarOperations) {
  auto p = PermissionSets::defaults();
  struct Case {
    const char* label;
    const char* command;
    bool allowed;
  } cases[] = {
      {"main", "window.minimize", true},
      {"main", "window.toggle_maximize", true},
      {"main", "window.close", true},
      {"main", "window.start_dragging", true},
      {"main", "window.set_size", false},
      {"main", "window.set_position", false},
      {"main", "window.hide", false},
      {"main", "window.show", false},
      {"main", "process.exit", false},
      {"main", "process.restart", true},
      {"main", "opener.open_url", true},
      {"main", "store.set", true},
      {"blizzard-signin", "window.close", false},
      {"blizzard-signin", "app.version", false},
      {"other", "store.get", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p.allows(c.label, c.command), c.allowed) << c.label << " " << c.command;
}

// Neither a known prefix nor a dot is enough to be a framework name: "window." lacks the operation
// and "nothing.here" has an unknown prefix. The two texts are compared whole, so a change of
// wording shows up here.
TEST(Permissions, FrameworkNamesAreKeptApartFromProgramCommands) {
  EXPECT_TRUE(is_framework_command("window.set_size"));
  EXPECT_TRUE(is_framework_command("store.get"));
  EXPECT_FALSE(is_framework_command("scan_wow_wtf"));
  EXPECT_FALSE(is_framework_command("window."));
  EXPECT_FALSE(is_framework_command("nothing.here"));
  EXPECT_EQ(not_allowed_text("window.set_size"), "Command window.set_size not allowed by ACL");
  EXPECT_EQ(not_found_text("x"), "Command x not found");
}

TEST(ContextMenu, SelectedTextOffersOnlyCopyAndTextFieldsTheirEditing) {
  // `on_text` is the answer expected outside an editable field and `in_field` the one inside it;
  // they match the false and true passed below.
  struct Case {
    WebKitContextMenuAction action;
    bool on_text, in_field;
  } cases[] = {
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, true, true},
      {WEBKIT_CONTEXT_MENU_ACTION_CUT, false, true},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE, false, true},
      {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, false, true},
      {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, false, true},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_STOP, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, false, false},
  };
  // Copy is the single action kept in both places. Navigation, reload, inspection, link and image
  // actions are dropped even inside a field.
  for (const auto& c : cases) {
    EXPECT_EQ(context_menu_keeps(c.action, false), c.on_text) << c.action;
    EXPECT_EQ(context_menu_keeps(c.action, true), c.in_field) << c.action;
  }
}

TEST(AppOrigin, OnlyTheProgramsOwnPagesCount) {
  EXPECT_TRUE(is_app_url("ondri-app://localhost/index.html"));
  EXPECT_TRUE(is_app_url("ondri-app://localhost"));
  // A bare prefix comparison would accept this one: the host has to end after "localhost", either
  // with a slash or with the end of the text.
  EXPECT_FALSE(is_app_url("ondri-app://localhost.evil/index.html"));
  EXPECT_FALSE(is_app_url("https://localhost/index.html"));
  EXPECT_FALSE(is_app_url("ondri://blizzard"));
}

// Covers both results: a path that comes back cleaned, and nullopt for a refusal. "/a/.." checks a
// parent segment at the very end, the escaped one checks that decoding comes before the
// comparison, and "/a..b.js" checks that two dots within a name are allowed.
TEST(Assets, PathsAreNormalisedAndKeptInsideTheRoot) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/assets/app-1.js?v=2#x", "/assets/app-1.js"},
      {"/a%20b.png", "/a b.png"},
      {"/../secret", std::nullopt},
      {"/a/%2e%2e/b", std::nullopt},
      {"/a/..", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/a..b.js", "/a..b.js"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_asset_path(c.in), c.out) << c.in;
}

std::string compress(const std::string& s) {
  std::string out(BrotliEncoderMaxCompressedSize(s.size()) + 16, '\0');
  // The encoder takes the capacity in `n` and leaves the length written there, which is what the
  // string is cut to.
  std::size_t n = out.size();
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

TEST(Assets, EmbeddedFilesAreInflatedOnRequest) {
  const std::string page = "<!doctype html><p>hello</p>", empty;
  // The table below points into these strings, and the asset source keeps only a view of the
  // table, so all of them must stay alive until the last load.
  const std::string cp = compress(page), ce = compress(empty), bad = "not brotli";
  const EmbeddedAsset table[] = {
      {"/index.html", reinterpret_cast<const unsigned char*>(cp.data()), cp.size(), page.size()},
      {"/empty.css", reinterpret_cast<const unsigned char*>(ce.data()), ce.size(), 0},
      {"/broken.js", reinterpret_cast<const unsigned char*>(bad.data()), bad.size(), 100},
  };
  EmbeddedAssets assets(table);
  auto index = assets.load("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->bytes, page);
  EXPECT_EQ(index->mime, "text/html");
  // Empty input still compresses to a stream of at least one byte, so an inflated size of 0 is a
  // found file with no content, not a missing one.
  ASSERT_TRUE(assets.load("/empty.css"));
  EXPECT_EQ(assets.load("/empty.css")->mime, "text/css");
  // The bytes are no stream that yields the promised 100, so the load fails just as it does for a
  // path outside the table.
  EXPECT_FALSE(assets.load("/broken.js"));
  EXPECT_FALSE(assets.load("/missing.js"));
}

}  // namespace
}  // namespace ondri::framework
