// Reading registry files as far as they parse: good files, the accepted variants of the format, and
// damaged ones.
#include <random>

#include "registry_test_support.h"

namespace {

using test::ReadString;

// Puts registry text into a temporary file and checks what the registry calls give back from it. A
// table of whole files, each with the strings expected from it, drives the first test; the second
// looks at types and raw bytes, and the third cuts a good file at each length. Cases within a test
// overwrite the same file in one process, so the registry must not answer from an earlier content.
// ReadString opens and closes its key on each call, so it has to follow the write.
constexpr const char* kDirectories = "Software\\Orvane\\RIZI3\\Directories";

// A value as the file should give it; nullopt: not readable as a string (absent, or not a string).
struct Expected {
    // Path below HKEY_CURRENT_USER; "" is that root key itself.
    const char* key;
    // Null and "" both name the key's default value, the one a file writes as @; the Escapes case
    // asks for it both ways.
    const char* value;
    std::optional<std::string> text;
};

// Only the listed values are checked. DamagedLinesAreSkipped, for one, holds a "badDword" line
// without an entry here; the test of types and bytes looks at such lines.
struct ReadCase {
    const char* name;
    std::string file;
    std::vector<Expected> expected;
};

// Backslashes are doubled twice, once for C++ and once for the file format: four here are two in
// the file and one in the value. Both values end in a backslash, so the file has \\" at the end of
// the line, and a parser that took \" for an escaped quote there would miss the closing one.
const std::string kGoodFile =
    "REGEDIT4\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n"
    "\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"\n"
    "\"UserBMP\"=\"/home/me/varnhold/UserBMP\\\\\"\n";

// What kGoodFile must give in any accepted encoding, so a change to one needs the same change to
// the other.
const std::vector<Expected> kGoodValues = {
    {kDirectories, "root", "C:\\Games\\Varnhold\\"},
    {kDirectories, "UserBMP", "/home/me/varnhold/UserBMP\\"},
};

// Expects text with bare line feeds; a "\r\n" already in it would become "\r\r\n".
std::string WithCrLf(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

// Starts with the byte order mark FF FE, then writes each unit low byte first: U+20AC becomes AC
// 20. The reader has to turn it into UTF-8, where the same character is E2 82 AC.
std::string Utf16Le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The standard fixes the sequence of mt19937 for a given seed, so each run tests the same garbage
// and a failure can be repeated.
std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Several cases guard against values landing in the wrong key. A deletion header, a header with a
// doubled backslash and one with junk after its bracket each end the key before them, so the
// values below are dropped and not added to Software\A. Key and value names compare without regard
// to case: [hkey_current_user\SOFTWARE\a] with "ONE" replaces the value "one" of the earlier
// section, while "two" stays.
std::vector<ReadCase> ReadCases() {
    // An unknown escape keeps its backslash, so "a\qb" reads as the same four characters. In
    // GarbageAroundGoodKeys the added line feed puts the signature on a line of its own; without
    // it the random bytes would run into it.
    return {
        {"Good", kGoodFile, kGoodValues},
        {"Escapes",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Test]\n"
         "\"quote\"=\"say \\\"hi\\\"\"\n"
         "\"back\"=\"a\\\\b\"\n"
         "\"trailing\"=\"ends in \\\\\"\n"
         "\"odd\"=\"a\\qb\"\n"
         "\"na\\\"me\"=\"named with a quote\"\n"
         "\"empty\"=\"\"\n"
         "@=\"the default\"\n"
         "\"spaced\" = \"around the equals sign\"   \n",
         {{"Software\\Test", "quote", "say \"hi\""},
          {"Software\\Test", "back", "a\\b"},
          {"Software\\Test", "trailing", "ends in \\"},
          {"Software\\Test", "odd", "a\\qb"},
          {"Software\\Test", "na\"me", "named with a quote"},
          {"Software\\Test", "empty", ""},
          {"Software\\Test", nullptr, "the default"},
          {"Software\\Test", "", "the default"},
          {"Software\\Test", "spaced", "around the equals sign"}}},
        {"CrLfLineEndings", WithCrLf(kGoodFile), kGoodValues},
        {"Utf8ByteOrderMark", "\xEF\xBB\xBF" + kGoodFile, kGoodValues},
        {"Version5Header",
         "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n"
         "\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"\n",
         {{kDirectories, "root", "C:\\Games\\Varnhold\\"}}},
        {"Version5ExportInUtf16",
         Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n"
                 u"[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\r\n"
                 u"\"root\"=\"D:\\\\Spiele\\\\Varnhold \u00C4\u20AC\\\\\"\r\n"),
         {{kDirectories, "root", "D:\\Spiele\\Varnhold \xC3\x84\xE2\x82\xAC\\"}}},
        {"NoSignatureLine",
         "[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n\"root\"=\"C:\\\\\"\n",
         {{kDirectories, "root", "C:\\"}}},
        {"NoFinalNewline", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"last\"=\"kept\"",
         {{"Software\\A", "last", "kept"}}},
        {"DamagedLinesAreSkipped",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n"
         "\"unterminated\"=\"no closing quote\n"
         "just some words\n"
         "\"noEquals\" \"x\"\n"
         "\"badDword\"=dword:zz\n"
         "\"tooLongDword\"=dword:123456789\n"
         "\"badHex\"=hex:1,xyz\n"
         "\"junkAfter\"=\"text\" junk\n"
         "=\"no name\"\n"
         "; a comment\n"
         "\"deleted\"=-\n"
         "\"good\"=\"still read\"\n",
         {{"Software\\A", "unterminated", std::nullopt},
          {"Software\\A", "noEquals", std::nullopt},
          {"Software\\A", "junkAfter", std::nullopt},
          {"Software\\A", "deleted", std::nullopt},
          {"Software\\A", nullptr, std::nullopt},
          {"Software\\A", "good", "still read"}}},
        {"TruncatedInsideAValue",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"first\"=\"whole\"\n\"second\"=\"cut o",
         {{"Software\\A", "first", "whole"}, {"Software\\A", "second", std::nullopt}}},
        {"TruncatedInsideAHeader",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"first\"=\"whole\"\n\n[HKEY_CURRENT_USER\\Softw",
         {{"Software\\A", "first", "whole"}}},
        {"ValueBeforeAnyKey",
         "REGEDIT4\n\"lost\"=\"nowhere\"\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"kept\"=\"here\"\n",
         {{"", "lost", std::nullopt}, {"Software\\A", "lost", std::nullopt}, {"Software\\A", "kept", "here"}}},
        {"DeletionHeaderIsNotAKey",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"kept\"=\"here\"\n\n"
         "[-HKEY_CURRENT_USER\\Software\\A]\n\"underDeletion\"=\"x\"\n",
         {{"Software\\A", "kept", "here"}, {"Software\\A", "underDeletion", std::nullopt}}},
        {"BadHeaderHidesItsValues",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"kept\"=\"here\"\n\n"
         "[HKEY_CURRENT_USER\\Software\\\\A]\n\"afterBadHeader\"=\"x\"\n"
         "[HKEY_CURRENT_USER\\Software\\A] junk\n\"afterJunk\"=\"x\"\n",
         {{"Software\\A", "kept", "here"},
          {"Software\\A", "afterBadHeader", std::nullopt},
          {"Software\\A", "afterJunk", std::nullopt}}},
        {"OtherHivesAreNotTheCurrentUser",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"machine\"=\"x\"\n\n"
         "[HKEY_CURRENT_USERS\\Software\\A]\n\"lookalike\"=\"x\"\n",
         {{"Software\\A", "machine", std::nullopt}, {"Software\\A", "lookalike", std::nullopt}}},
        {"NonStringValuesAreNotStrings",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"count\"=dword:0000002a\n\"blob\"=hex:41,42,00\n"
         "\"sz\"=\"text\"\n",
         {{"Software\\A", "count", std::nullopt}, {"Software\\A", "blob", std::nullopt},
          {"Software\\A", "sz", "text"}}},
        {"RepeatedKeysMergeAndTheLastValueCounts",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"one\"=\"first\"\n\"two\"=\"only\"\n\n"
         "[hkey_current_user\\SOFTWARE\\a]\n\"ONE\"=\"second\"\n",
         {{"Software\\A", "one", "second"}, {"Software\\A", "two", "only"}}},
        {"ValuesOfTheRootKey", "REGEDIT4\n\n[HKEY_CURRENT_USER]\n\"top\"=\"level\"\n", {{"", "top", "level"}}},
        {"EmptyFile", "", {{kDirectories, "root", std::nullopt}}},
        {"BinaryGarbage", RandomBytes(4096, 7), {{kDirectories, "root", std::nullopt}}},
        {"GarbageAroundGoodKeys", RandomBytes(300, 11) + "\n" + kGoodFile + RandomBytes(300, 13), kGoodValues},
    };
}

class RegistryReadTest : public test::RegistryTest {};

// The checks are EXPECTs under two traces, so one bad value does not hide the others and a failure
// names its case, key and value.
TEST_F(RegistryReadTest, FilesReadAsFarAsTheyParse) {
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        test::WriteFile(file(), c.file);
        for (const Expected& e : c.expected) {
            // A null name cannot be appended to a std::string, so the default value is shown as
            // "(null)".
            SCOPED_TRACE(std::string(e.key) + " / " + (e.value ? e.value : "(null)"));
            // Compares two optionals: nullopt matches only a failed read, so a value that is
            // present but empty does not pass for an absent one.
            EXPECT_EQ(ReadString(e.key, e.value), e.text);
        }
    }
}

TEST_F(RegistryReadTest, ValuesOfOtherTypesKeepTheirTypeAndBytes) {
    // A backslash at the end of a hex line continues it on the next, whose leading spaces do not
    // count: "long" is spread over three lines and gives five bytes. The damaged entries share the
    // key with the good ones, so they must not spoil their neighbours.
    test::WriteFile(file(),
                    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n"
                    "\"count\"=dword:0000002a\n"
                    "\"blob\"=hex:de,ad,be,ef\n"
                    "\"long\"=hex:01,02,\\\n"
                    "  03,04,\\\n"
                    "  05\n"
                    "\"expand\"=hex(2):25,00\n"
                    "\"none\"=hex:\n"
                    "\"badDword\"=dword:zz\n"
                    "\"longDword\"=dword:123456789\n"
                    "\"badHex\"=hex:1,xyz\n"
                    "\"wideHex\"=hex:123\n"
                    "\"badType\"=hex(x):00\n"
                    "\"deleted\"=-\n");
    struct Case {
        const char* value;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    // A dword is stored low byte first, so 0000002a gives 2a 00 00 00. The number in hex(2) is the
    // type, here REG_EXPAND_SZ. "none" exists with no bytes, which differs from a missing value.
    const Case cases[] = {
        {"count", REG_DWORD, {0x2a, 0, 0, 0}},
        {"blob", REG_BINARY, {0xde, 0xad, 0xbe, 0xef}},
        {"long", REG_BINARY, {1, 2, 3, 4, 5}},
        {"expand", REG_EXPAND_SZ, {0x25, 0}},
        {"none", REG_BINARY, {}},
    };
    // One open key serves both loops; the queries mean nothing if it did not open, hence the
    // ASSERT.
    test::OpenedKey opened("Software\\A");
    ASSERT_EQ(opened.status, ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // No case expects 99, so a query that leaves the type unset fails the comparison.
        DWORD type = 99;
        BYTE data[16] = {};
        // Capacity on the way in, length of the value on the way out, so it must start afresh for
        // each value: after "count" it holds 4.
        DWORD size = sizeof(data);
        ASSERT_EQ(RegQueryValueExA(opened.key, c.value, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::vector<BYTE>(data, data + size), c.bytes);
    }
    // Each of these must look as if its line were not there, not come back cut or rounded:
    // "wideHex" has three digits for a byte, "longDword" nine digits where eight fit.
    for (const char* damaged : {"badDword", "longDword", "badHex", "wideHex", "badType", "deleted"}) {
        SCOPED_TRACE(damaged);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(opened.key, damaged, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    }
}

// Every cut of a good file reads without harm, and what it gives is what the whole file gives.
TEST_F(RegistryReadTest, EveryTruncationReadsASubsetOfTheWholeFile) {
    // The second key lets the cuts also fall between two keys and inside the second header.
    const std::string whole = kGoodFile + "\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"b\"\n";
    // Runs from the empty file up to and including the whole one, hence <=.
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        test::WriteFile(file(), whole.substr(0, length));
        for (const Expected& e : kGoodValues) {
            const auto text = ReadString(e.key, e.value);
            // A value may be missing after a cut but never shortened: a file ending in
            // "root"="C:\\Games has no closing quote, so "root" must be absent and not "C:\Games".
            if (text) {
                EXPECT_EQ(text, e.text);
            }
        }
        const auto other = ReadString("Software\\Other", "a");
        if (other) {
            EXPECT_EQ(*other, "b");
        }
    }
    // Without this the test would also pass if nothing could ever be read.
    EXPECT_EQ(ReadString("Software\\Other", "a"), "b");  // the loop ended on the whole file
}

}  // namespace
