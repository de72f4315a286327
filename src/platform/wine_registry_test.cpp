/*
 * Feeds short registry texts to RegistryFile::parse and checks the decoded values, the handling of
 * damaged lines and the conversion from UTF-16. Expected data is UTF-8 for text types and raw
 * bytes for the others, as the parser stores it.
 */
#include "platform/wine_registry.hpp"

#include <gtest/gtest.h>

namespace ondri::platform {
namespace {

// Escaped twice, once for C++ and once for Wine: four backslashes here are two in the file and one
// in the parsed text. The CRLF endings check that the carriage return is removed before a trailing
// backslash is looked for.
constexpr std::string_view kSystemReg =
    "WINE REGISTRY Version 2\r\n"
    ";; All keys relative to \\\\Machine\r\n"
    "\r\n"
    "#arch=win64\r\n"
    "\r\n"
    "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1700000000\r\n"
    "#time=1da0000000000000\r\n"
    "\"InstallPath\"=\"C:\\\\Program Files (x86)\\\\World of Warcraft\\\\_retail_\\\\\"\r\n"
    "\"Quoted\"=\"say \\\"hi\\\"\\ttab\"\r\n"
    "\"Accent\"=\"D:\\\\Jeux\\\\\\x00e9t\\x00e9\"\r\n"
    "\"Expand\"=str(2):\"%ProgramFiles%\\\\World of Warcraft\"\r\n"
    "\"Multi\"=str(7):\"C:\\\\a\\0D:\\\\b\\0\"\r\n"
    "\"HexMulti\"=hex(7):43,00,3a,00,5c,00,00,00,44,00,3a,00,5c,00,00,00,\\\r\n"
    "  00,00\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"Blob\"=hex:01,02,ff\r\n"
    "@=\"default\"\r\n"
    "\r\n"
    "[software\\\\wow6432node\\\\blizzard entertainment\\\\world of warcraft] 1700000001\r\n"
    "\"Later\"=\"second section of the same key\"\r\n"
    "\"installpath\"=\"replaced\"\r\n";

TEST(WineRegistry, ReadsWineValueNotations) {
  const auto file = RegistryFile::parse(kSystemReg);
  ASSERT_EQ(file.arch(), "win64");
  // This spelling matches neither header exactly, so the lookup depends on case folding.
  const auto* key = file.find("SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft");
  ASSERT_NE(key, nullptr);
  struct Case {
    std::string_view name;
    std::uint32_t type;
    std::string data;
  };
  // Data with NULs inside is given an explicit length, since a plain literal would stop at the
  // first one. HexMulti has nine characters, and the last comes from the continuation line.
  const std::vector<Case> cases{
      {"Quoted", reg_type::sz, "say \"hi\"\ttab"},
      {"Accent", reg_type::sz, "D:\\Jeux\\\xc3\xa9t\xc3\xa9"},
      {"Expand", reg_type::expand_sz, "%ProgramFiles%\\World of Warcraft"},
      {"Multi", 7, std::string("C:\\a\0D:\\b\0", 10)},
      {"HexMulti", reg_type::multi_sz, std::string("C:\\\0D:\\\0\0", 9)},
      {"Count", reg_type::dword, std::string("\x2a\0\0\0", 4)},
      {"Blob", reg_type::binary, "\x01\x02\xff"},
      {"", reg_type::sz, "default"},
      {"LATER", reg_type::sz, "second section of the same key"},
      // A value named again (whatever its case) replaces the first.
      {"InstallPath", reg_type::sz, "replaced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto* v = key->value(c.name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, c.type);
    EXPECT_EQ(v->data, c.data);
  }
  // The two headers differ only in letter case and must end up as one key.
  EXPECT_EQ(file.key_count(), 1u);
}

TEST(WineRegistry, MissingKeysAndBrokenLinesAreSkipped) {
  const auto file = RegistryFile::parse(
      "WINE REGISTRY Version 2\n"
      "\"Orphan\"=\"before any key\"\n"
      "[Software\\\\A] 1\n"
      "\"Unterminated\"=\"no closing quote\n"
      "\"BadHex\"=hex:zz\n"
      "\"Good\"=\"yes\"\n");
  EXPECT_EQ(file.arch(), std::nullopt);
  EXPECT_EQ(file.find("Software\\B"), nullptr);
  // The extra separators at both ends are folded away.
  const auto* key = file.find("\\Software\\A\\");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->value("Unterminated"), nullptr);
  EXPECT_EQ(key->value("BadHex"), nullptr);
  ASSERT_NE(key->value("good"), nullptr);
  // Only Good remains; a damaged line must not leave an empty entry behind.
  EXPECT_EQ(key->values.size(), 1u);
}

TEST(WineRegistry, UnpairedSurrogatesBecomeReplacementCharacters) {
  // The literal is split because the hex escape would otherwise take the b as another digit. The b
  // must survive after the replacement character EF BF BD.
  EXPECT_EQ(utf16_to_utf8(u"a\xD800"
                          u"b"),
            "a\xEF\xBF\xBD"
            "b");
  // A proper pair joins into the single character U+1F600, four bytes in UTF-8.
  EXPECT_EQ(utf16_to_utf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace ondri::platform
