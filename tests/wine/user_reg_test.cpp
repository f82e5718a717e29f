/*
 * Feeds registry text to ParseUserReg and checks the keys, values, warnings and errors that come
 * back. Most bodies are put together from kHeader, kGameKey and a few value lines, then looked up
 * through GameValue. The tests tell three outcomes apart: a file refused as a whole, with an error
 * and no file; a malformed value, kept under its name with type None and a warning; and a value
 * read in full. The later tests go through ReadUserReg and HasRegistryHeader on real files, and
 * cut a damaged text at every length.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/wine/wine_test_support.h"
#include "wine/user_reg.h"

namespace varnhold::wine {
namespace {

using test::kGameKey;
using test::kHeader;

// The header ends with a blank line, so the body starts on a line of its own and can open with a
// key.
std::string WithHeader(std::string_view body) { return std::string(kHeader) + std::string(body); }

// Gives null when the file was refused, the key is absent or the value is absent, so callers check
// for null before reading it. The pointer leads into `parsed`, which must outlive it.
const RegistryValue* GameValue(const RegistryParseResult& parsed, std::string_view name) {
  if (!parsed.file) return nullptr;
  const RegistryKey* key = parsed.file->FindKey("Software\\Orvane\\RIZI3\\Directories");
  return key ? key->FindValue(name) : nullptr;
}

// One value line or more, without the header, and the text expected under `name` after unescaping.
struct StringCase {
  const char* label;
  std::string body;
  const char* name;
  std::string expected;  // UTF-8
};

TEST(WineUserRegStrings, ValuesUnescapeAsWineReadsThem) {
  const StringCase cases[] = {
      {"R1 root", std::string(kGameKey) + "\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"\n", "root", "C:\\Games\\Varnhold\\"},
      {"R4 escaped quotes", std::string(kGameKey) + "\"root\"=\"D:\\\\My \\\"Games\\\"\\\\Varnhold\\\\\"\n", "root",
       "D:\\My \"Games\"\\Varnhold\\"},
      {"R5 \\x with two digits", std::string(kGameKey) + "\"UserBMP\"=\"C:\\\\Users\\\\Ren\\xe9\\\\UserBMP\\\\\"\n",
       "UserBMP", "C:\\Users\\Ren\u00e9\\UserBMP\\"},
      {"R6 \\x with four digits", std::string(kGameKey) + "\"a\"=\"caf\\x00e9\"\n", "a", "caf\u00e9"},
      {"R6 \\x is greedy", std::string(kGameKey) + "\"b\"=\"\\xe9abc\"\n", "b", "\ue9ab" "c"},
      {"R6 \\x without digits", std::string(kGameKey) + "\"c\"=\"a\\xZ\"\n", "c", "axZ"},
      {"R7 raw UTF-8", std::string(kGameKey) + "\"root\"=\"C:\\\\Spiele\\\\Gr\xc3\xb6\xc3\x9f" "e\\\\\"\n", "root",
       "C:\\Spiele\\Gr\u00f6\u00dfe\\"},
      {"R7 as Wine writes it", std::string(kGameKey) + "\"root\"=\"C:\\\\Spiele\\\\Gr\\xf6\\x00dfe\\\\\"\n", "root",
       "C:\\Spiele\\Gr\u00f6\u00dfe\\"},
      {"octal and C escapes", std::string(kGameKey) + "\"o\"=\"\\101\\1012\\t\\G\\[\"\n", "o", "AA2\tG["},
      {"surrogate pair from \\x", std::string(kGameKey) + "\"e\"=\"\\xd83d\\xde00\"\n", "e", "\U0001F600"},
      {"invalid UTF-8 dropped", std::string(kGameKey) + "\"i\"=\"a\xff" "b\"\n", "i", "ab"},
      {"str: and text after the quote", std::string(kGameKey) + "\"s\"=str:\"x\" junk\n", "s", "x"},
      {"R15 the last one wins", std::string(kGameKey) + "\"UserBMP\"=\"C:\\\\A\\\\\"\n\"userbmp\"=\"C:\\\\B\\\\\"\n",
       "USERBMP", "C:\\B\\"},
      {"R16 blanks, no time", "   [Software\\\\Orvane\\\\RIZI3\\\\Directories]\n\"root\" = \"C:\\\\G\\\\\" junk\n", "root",
       "C:\\G\\"},
      {"R10 names in other case", "[software\\\\orvane\\\\rizi3\\\\DIRECTORIES]\n\"userbmp\"=\"X:\\\\\"\n", "UserBMP", "X:\\"},
      {"a section seen twice merges",
       std::string(kGameKey) + "\"root\"=\"C:\\\\1\\\\\"\n\n[Other]\n\"root\"=\"no\"\n\n" + std::string(kGameKey) +
           "\"UserBMP\"=\"C:\\\\2\\\\\"\n",
       "root", "C:\\1\\"},
      {"default value and NUL ends the text", std::string(kGameKey) + "@=\"d\\0e\"\n", "", "d"},
  };
  // The label goes into every message, since all cases fail on the same few lines.
  for (const StringCase& c : cases) {
    const RegistryParseResult parsed = ParseUserReg(WithHeader(c.body));
    ASSERT_TRUE(parsed.file) << c.label << ": " << parsed.error;
    const RegistryValue* value = GameValue(parsed, c.name);
    ASSERT_NE(value, nullptr) << c.label;
    EXPECT_EQ(value->type, RegistryValueType::String) << c.label;
    EXPECT_EQ(value->text, c.expected) << c.label;
  }
}

TEST(WineUserRegStrings, TheFirstSpellingOfANameIsKept) {
  const RegistryParseResult parsed =
      ParseUserReg(WithHeader(std::string(kGameKey) + "\"UserBMP\"=\"A\"\n\"userbmp\"=\"B\"\n"));
  // Looked up in lower case on purpose: the search ignores case, yet the path checked below must
  // still be spelled as in the text.
  const RegistryKey* key = parsed.file->FindKey("software\\orvane\\rizi3\\directories");
  ASSERT_NE(key, nullptr);
  // The second line replaces the data of the first and adds no entry, so one value remains, under
  // the name as first written.
  ASSERT_EQ(key->values.size(), 1u);
  EXPECT_EQ(key->values[0].name, "UserBMP");
  EXPECT_EQ(key->path, "Software\\Orvane\\RIZI3\\Directories");
}

TEST(WineUserRegStrings, MalformedValuesAreKeptWithoutData) {
  struct Case {
    const char* label;
    std::string body;
    const char* name;
  };
  // In R8 the text ends in \" which escapes the quote that should close the string, so the string
  // has no end. In R14 a backslash before the line break doesn't join the lines, unlike in hex
  // data.
  const Case cases[] = {
      {"R8 single backslashes", std::string(kGameKey) + "\"root\"=\"C:\\Games\\Varnhold\\\"\n", "root"},
      {"R17 cut short", std::string(kGameKey) + "\"root\"=\"C:\\\\Games\\\\Var", "root"},
      {"R14 strings never continue", std::string(kGameKey) + "\"s\"=\"abc\\\ndef\"\n", "s"},
      // An earlier good value is replaced with nothing, as Wine does.
      {"malformed after a good one", std::string(kGameKey) + "\"root\"=\"C:\\\\\"\n\"root\"=dword:\n", "root"},
      {"unknown type", std::string(kGameKey) + "\"root\"=blob:\"x\"\n", "root"},
  };
  for (const Case& c : cases) {
    const RegistryParseResult parsed = ParseUserReg(WithHeader(c.body));
    ASSERT_TRUE(parsed.file) << c.label << ": " << parsed.error;
    const RegistryValue* value = GameValue(parsed, c.name);
    // The value must be present though it has no data; that is how a damaged entry differs from
    // one that was never there.
    ASSERT_NE(value, nullptr) << c.label;
    EXPECT_EQ(value->type, RegistryValueType::None) << c.label;
    EXPECT_TRUE(value->text.empty()) << c.label;
    EXPECT_FALSE(parsed.file->warnings.empty()) << c.label;
  }
}

TEST(WineUserRegTypes, OtherTypesAreReadForWhatTheyAre) {
  // The hex data of Blob runs on to a second line through its final backslash. The value named
  // "after" stands last to show that reading picks up at the right line once continued and typed
  // data are done.
  const RegistryParseResult parsed = ParseUserReg(WithHeader(
      std::string(kGameKey) +
      "\"root\"=str(2):\"%USERPROFILE%\\\\V\\\\\"\n\"UserBMP\"=dword:00000001\n\"m\"=str(7):\"a\\0b\\0\"\n"
      "\"Blob\"=hex:01,02,\\\n  03\n\"q\"=hex(b):ff,00,00,00,00,00,00,00\n\"after\"=\"still read\"\n"));
  ASSERT_TRUE(parsed.file) << parsed.error;
  const RegistryValue* root = GameValue(parsed, "root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->type, RegistryValueType::ExpandString);
  // The variable stays as written: parsing marks the type but expands nothing.
  EXPECT_EQ(root->text, "%USERPROFILE%\\V\\");
  const RegistryValue* userBmp = GameValue(parsed, "UserBMP");
  ASSERT_NE(userBmp, nullptr);
  EXPECT_EQ(userBmp->type, RegistryValueType::Dword);
  EXPECT_EQ(userBmp->number, 1u);
  const RegistryValue* multi = GameValue(parsed, "m");
  ASSERT_NE(multi, nullptr);
  // Each \0 ends one string, so a\0b\0 gives two strings and no empty third one.
  EXPECT_EQ(multi->texts, (std::vector<std::string>{"a", "b"}));
  const RegistryValue* blob = GameValue(parsed, "Blob");
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->type, RegistryValueType::Binary);
  EXPECT_EQ(blob->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  const RegistryValue* qword = GameValue(parsed, "q");
  ASSERT_NE(qword, nullptr);
  // The type in hex(b) is itself written in hexadecimal, so b is 11.
  EXPECT_EQ(qword->hexType, 0xBu);
  EXPECT_EQ(qword->bytes.size(), 8u);
  ASSERT_NE(GameValue(parsed, "after"), nullptr);
  EXPECT_EQ(GameValue(parsed, "after")->text, "still read");
}

TEST(WineUserRegKeys, KeyNamesFollowTheSameEscapes) {
  // R9: single backslashes escape the letters after them, so the path has one component.
  const RegistryParseResult parsed = ParseUserReg(WithHeader(
      "[Software\\Orvane\\RIZI3\\Directories]\n\"root\"=\"C:\\\\\"\n\n[A\\]b\\\\C] 5\n\"v\"=\"1\"\n"
      "\"orphan\"=\"x\"\n[broken\n\"lost\"=\"y\"\n"));
  ASSERT_TRUE(parsed.file) << parsed.error;
  EXPECT_EQ(parsed.file->FindKey("Software\\Orvane\\RIZI3\\Directories"), nullptr);
  EXPECT_NE(parsed.file->FindKey("SoftwareOrvaneRIZI3Directories"), nullptr);
  // The escaped bracket is part of the name and doesn't close it: [A\]b\\C] reads as A]b\C, found
  // here in other case.
  const RegistryKey* bracketed = parsed.file->FindKey("a]B\\c");
  ASSERT_NE(bracketed, nullptr);
  // The 5 after the bracket is the key's time and doesn't disturb the value lines below it.
  EXPECT_NE(bracketed->FindValue("orphan"), nullptr);
  // Values after a malformed key line belong to no key.
  for (const RegistryKey& key : parsed.file->keys) EXPECT_EQ(key.FindValue("lost"), nullptr) << key.path;
}

TEST(WineUserRegHeader, TheFileIsRefusedUnlessItIsWines) {
  const std::string body = std::string(kGameKey) + "\"root\"=\"C:\\\\\"\n";
  // Each text misses by one thing: another format, a blank after the version, a byte order mark
  // before it, a 16-bit architecture, no text at all, and an older version. The first four carry a
  // good key, so only the header can be the cause of refusal.
  const std::string refused[] = {
      "REGEDIT4\n\n" + body,
      "WINE REGISTRY Version 2 \n\n" + body,
      "\xEF\xBB\xBFWINE REGISTRY Version 2\n\n" + body,
      "WINE REGISTRY Version 2\n#arch=win16\n\n" + body,
      "",
      "WINE REGISTRY Version 1\n",
  };
  for (const std::string& text : refused) {
    const RegistryParseResult parsed = ParseUserReg(text);
    EXPECT_FALSE(parsed.file) << text;
    EXPECT_FALSE(parsed.error.empty()) << text;
  }
  // R2: the other comment, win64 and CRLF line ends read the same as R1.
  std::string crlf = "WINE REGISTRY Version 2\r\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\r\n\r\n"
                     "#arch=win64\r\n\r\n[Software\\\\Orvane\\\\RIZI3\\\\Directories] 1712345678\r\n"
                     "#time=1da87904bf15b00\r\n\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"\r\n";
  // No carriage return may be left in the header line, the options or the value, or one of the
  // checks below fails.
  const RegistryParseResult parsed = ParseUserReg(crlf);
  ASSERT_TRUE(parsed.file) << parsed.error;
  ASSERT_NE(GameValue(parsed, "root"), nullptr);
  EXPECT_EQ(GameValue(parsed, "root")->text, "C:\\Games\\Varnhold\\");
  // An #arch= after a key is that key's option, not the prefix's.
  EXPECT_TRUE(ParseUserReg(WithHeader(std::string(kGameKey) + "#arch=win16\n")).file);
}

TEST(WineUserRegFile, ReadingChecksTheSizeFirst) {
  test::TemporaryFolder folder;
  const auto path = folder.path() / "user.reg";
  test::WriteFile(path, WithHeader(std::string(kGameKey) + "\"root\"=\"C:\\\\\"\n"));
  EXPECT_TRUE(ReadUserReg(path).file);
  EXPECT_TRUE(HasRegistryHeader(path));
  {
    // A sparse file past the bound: refused without reading its 64 MiB.
    std::ofstream grow(path, std::ios::binary | std::ios::app);
  }
  // Growing the file by resizing keeps its good header and key at the front, so its size, one byte
  // over the bound, is the only ground for refusal.
  std::filesystem::resize_file(path, kMaxRegistryFileBytes + 1);
  const RegistryParseResult big = ReadUserReg(path);
  EXPECT_FALSE(big.file);
  // The message must speak of the size, which tells this refusal from a parse error.
  EXPECT_NE(big.error.find("MiB"), std::string::npos) << big.error;
  // A file that can't be opened is reported through `error` like any other refusal.
  const RegistryParseResult missing = ReadUserReg(folder.path() / "absent.reg");
  EXPECT_FALSE(missing.file);
  EXPECT_FALSE(missing.error.empty());
  test::WriteFile(folder.path() / "other.reg", "REGEDIT4\n");
  EXPECT_FALSE(HasRegistryHeader(folder.path() / "other.reg"));
}

TEST(WineUserRegRobustness, DamagedTextNeverCrashes) {
  // Every prefix of a file full of escapes and continuations, as a file cut short at any byte would be.
  const std::string full = WithHeader(std::string(kGameKey) +
                                      "\"a\"=\"\\x\\1\\\\\\\"\xc3\"\n\"b\"=hex(2):41,00,\\\n  42,\\\n\"c\"=str(7):\"\\0\"\n"
                                      "[\\\n@=dword:ffffffffff\n\"d\"=hex(:00\n\"e\"=hex(123456789):00\n");
  // The bound is inclusive, so the run covers the empty text, every cut and the whole text. Cuts
  // inside the header are refused and later ones may parse; the one rule is that a result without
  // a file carries an error.
  for (size_t length = 0; length <= full.size(); ++length) {
    const RegistryParseResult parsed = ParseUserReg(std::string_view(full).substr(0, length));
    EXPECT_TRUE(parsed.file || !parsed.error.empty()) << length;
  }
}

}  // namespace
}  // namespace varnhold::wine
