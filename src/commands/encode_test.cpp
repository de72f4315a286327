// Answer records whose engines are still to come, and the writer's rules for
// text. The records of the engines that exist are checked against the golden
// answers the web interface shares (golden_test.cpp).
#include <gtest/gtest.h>

#include "commands/encode.hpp"

namespace ondri::commands {
namespace {

namespace as = addon_scanner;

// A row holds an answer that is already encoded, since ok() runs while the table is built. The
// record text only labels a failure.
struct EncodeCase {
  std::string_view record;
  Answer answer;
  std::string expected;
};

std::vector<EncodeCase> encode_cases() {
  std::vector<EncodeCase> out;

  // An empty optional is written as null whatever it would have held: here a record, in the next
  // row a text.
  out.push_back({"EnabledAddonList absent", ok(std::optional<as::EnabledAddonList>()), "null"});
  out.push_back({"picture", ok(std::optional<std::string>()), "null"});

  out.push_back({"escaped text", ok(std::string("q\" b\\ t\t \x01 / \xC3\xA9 \x7F \b\f\n\r")),
                 "\"q\\\" b\\\\ t\\t \\u0001 / \xC3\xA9 \x7F \\b\\f\\n\\r\""});
  // 0xFF cannot occur in UTF-8, so that one byte becomes U+FFFD (EF BF BD) and the text around it
  // stays.
  out.push_back(
      {"invalid UTF-8 in a path", ok(std::string("/g/W\xFFoW")), "\"/g/W\xEF\xBF\xBDoW\""});
  return out;
}

TEST(Encode, EveryRecordWritesItsMembersInDeclarationOrder) {
  for (const auto& c : encode_cases()) {
    EXPECT_TRUE(c.answer.ok) << c.record;
    EXPECT_EQ(c.answer.json, c.expected) << c.record;
  }
}

// The WTF scan's answer is written without a JSON tree; it must come out as
// the tree would have it, whatever the texts hold.
TEST(Encode, TheWtfScanAnswerIsWhatTheJsonTreeWrites) {
  namespace ws = wtf_scanner;
  // The last two texts end badly on purpose: a three-byte character missing its third byte, and a
  // backslash right before the closing quote.
  const std::vector<std::string> texts = {
      "",
      "plain",
      "q\" b\\ t\t \x01 / \xC3\xA9 \x7F \b\f\n\r\x1f",
      "/g/W\xFFoW",                     // not UTF-8: repaired
      "\xC3\xA9t\xC3\xA9 \" \xE2\x82",  // valid, then cut short
      "\xF0\x9F\x98\x80 \\",
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t);
    ws::WtfScanResult r;
    r.wtfPath = t;
    // The largest 64-bit size takes 20 digits, and the two absent members must come out as null.
    ws::SavedVariablesFile f{{t, std::nullopt, t, t, t, UINT64_MAX, std::nullopt},
                             ws::SavedVariablesOwner{ws::SavedVariablesOwnerKind::notInstalled, t},
                             true};
    // Two equal entries put a separator inside the list; f is changed only after they are copied.
    r.savedVariables.globalFiles = {f, f};
    // A time of 0 is present, so it must be written as 0 and not as null.
    f.modifiedAtUnix = 0;
    f.owner = {ws::SavedVariablesOwnerKind::game, std::nullopt};
    r.savedVariables.characterFiles = {f};
    r.savedVariables.totalFileCount = 3;
    r.characterProfiles.accounts = {
        ws::WtfAccount{
            t,
            {ws::WtfRealm{
                t, {ws::WtfCharacter{t, t, std::nullopt, 2}, ws::WtfCharacter{t, t, t, 0}}}}},
        ws::WtfAccount{t, {}}};
    r.layoutData.characterFiles = {ws::LayoutFile{{t, t, t, t, t, 5, 7}}};
    r.layoutData.totalSizeBytes = 5;
    const Answer a = ok(r);
    EXPECT_TRUE(a.ok);
    // Both sides are computed, so this proves that the two writers agree, not what the record
    // looks like.
    EXPECT_EQ(a.json, json::compact(to_json(r)));
  }
  EXPECT_EQ(ok(ws::WtfScanResult{}).json, json::compact(to_json(ws::WtfScanResult{})));

  // A list long enough to be written in parts.
  ws::WtfScanResult many;
  // The remainders mix the shapes: entry 9 is C2 without a time and with a false flag, entry 10 is
  // C3 with time 10 and a true flag.
  for (std::uint64_t i = 0; i < 9000; ++i)
    many.savedVariables.characterFiles.push_back(
        {{"A", "R", "C" + std::to_string(i % 7), "F" + std::to_string(i) + ".lua",
          "/g/WTF/F" + std::to_string(i) + ".lua", i, i % 3 ? std::optional(i) : std::nullopt},
         ws::SavedVariablesOwner{ws::SavedVariablesOwnerKind::installed, "F"},
         i % 2 == 0});
  EXPECT_EQ(ok(many).json, json::compact(to_json(many)));
}

TEST(Encode, ErrorForms) {
  EXPECT_EQ(error(addon_scanner::EnabledAddonsError{
                      addon_scanner::EnabledAddonsErrorCode::readFailed, ""})
                .json,
            R"({"code":"readFailed","message":""})");
  // Building the code from its number pins the enumerator's position as well as its name.
  EXPECT_EQ(wire_name(wow_detection::WowDetectionErrorCode{0}), "detectionTaskFailed");
  EXPECT_EQ(error_text("No supported World of Warcraft executable was found in /g.").json,
            R"("No supported World of Warcraft executable was found in /g.")");
  EXPECT_EQ(wire_name(addon_icons::AddonIconErrorCode{0}), "cacheUnavailable");
  EXPECT_EQ(wire_name(package_upload::PackageUploadErrorCode{2}), "uploadFailed");
  EXPECT_EQ(wire_name(package_download::PackageDownloadErrorCode{2}), "downloadFailed");
  EXPECT_EQ(wire_name(package_download::PackageDownloadErrorCode{4}), "jobMissing");
  EXPECT_EQ(wire_name(backup_engine::BackupEngineErrorCode{10}), "openFolderFailed");
  EXPECT_EQ(wire_name(import_engine::ImportEngineErrorCode{9}), "rollbackFailed");
  EXPECT_EQ(wire_name(export_engine::ExportEngineErrorCode{7}), "validationFailed");
}

}  // namespace
}  // namespace ondri::commands
