// The program's string table and its parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/resources/string_table.h"

namespace {

TEST(ProgramStrings, HoldEveryTooltipAndTheAboutItem) {
    const std::pair<UINT, const char*> expected[] = {
        {1, "Exit the bitmap utility."},
        {101, "&About Varnhold Bitmap Utility..."},
        {1000, "Open the bitmap file to be converted."},
        {1001, "Save the converted image to the Varnhold user bitmap directory."},
        {1002, "Convert the loaded bitmap to be compatible with the Varnhold."},
        {1003, "Make a bitmap the proper size for character portraits."},
        {1004, "Make a bitmap the proper size for monsters."},
        {1005, "Make a bitmap the proper size for Equipment."},
        {1006, "Shrink the image to the new size rather than cutting a section of the image."},
        {1007, "Open the help file."},
    };
    for (const auto& [id, text] : expected) EXPECT_EQ(LoadStringResource(id), text) << id;
}

TEST(ProgramStrings, AreEmptyForIdsTheProgramDoesNotHave) {
    // Most of these ids are direct neighbours of ids in use: 0 and 2 beside 1, 100 and 102 beside
    // 101, 999 and 1008 beside 1000 to 1007. The last one is 65537, whose low 16 bits are 1, so a
    // lookup that cut the id to 16 bits would return the text of id 1 here.
    for (UINT id : {0u, 2u, 100u, 102u, 999u, 1008u, 57344u, 0x10000u + 1}) EXPECT_EQ(LoadStringResource(id), "") << id;
}

TEST(LoadStringA, CopiesAsMuchAsFitsAndEndsWithAZero) {
    struct Case {
        UINT id;
        // The room counts the terminating zero, while the result does not. The text of id 1 has 24
        // characters, so a room of 25 holds it whole and a room of 24 returns 23 and loses the
        // full stop.
        int bufferMax;
        int copied;
        const char* text;
    };
    const Case cases[] = {
        {1, 64, 24, "Exit the bitmap utility."},
        {1, 25, 24, "Exit the bitmap utility."},  // just room for the zero
        {1, 24, 23, "Exit the bitmap utility"},
        {1, 5, 4, "Exit"},
        {1, 1, 0, ""},
        {57344, 64, 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // The filler leaves no zero in the buffer, so EXPECT_STREQ can pass only if the call wrote
        // its own terminator, also for the empty results.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(LoadStringA(nullptr, c.id, buffer, c.bufferMax), c.copied) << c.id << " into " << c.bufferMax;
        EXPECT_STREQ(buffer, c.text);
        // With a room of 64 the index would lie one past the array, so that case skips the check.
        if (c.bufferMax < 64) {
            EXPECT_EQ(buffer[c.bufferMax], 'x') << "wrote past the buffer";
        }
    }
}

TEST(LoadStringA, WritesNothingWithoutABuffer) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(LoadStringA(nullptr, 1, nullptr, 10), 0);
    EXPECT_EQ(LoadStringA(nullptr, 1, buffer, 0), 0);
    // A negative room counts as no room, just like 0, and not as a huge unsigned size.
    EXPECT_EQ(LoadStringA(nullptr, 1, buffer, -3), 0);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(StringTableParser, ReadsIdsTextsEscapesAndComments) {
    // The lines end in CRLF, in LF and, for the last one, in nothing. The parser itself sees a
    // backslash and a letter for tab and newline and has to decode them; a doubled quote inside a
    // text stands for one quote.
    const std::optional<StringTable> table = ParseStringTable(
        "# comment\r\n"
        "\n"
        "   7   \"tab\\there, \"\"quoted\"\", back\\\\slash\"  \r\n"
        "65535 \"\"\n"
        "8 \"two\\nlines & an ampersand\"");
    ASSERT_TRUE(table.has_value());
    ASSERT_EQ(table->size(), 3u);
    EXPECT_EQ(table->at(7), "tab\there, \"quoted\", back\\slash");
    EXPECT_EQ(table->at(65535), "");
    EXPECT_EQ(table->at(8), "two\nlines & an ampersand");
}

TEST(StringTableParser, RefusesMalformedLinesAndSaysWhichLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"1 \"a\"\n1 \"b\"\n", "line 2:"},          // the same id twice
        {"1 \"a\"\nx \"b\"\n", "line 2:"},          // no id
        {"-1 \"a\"\n", "line 1:"},                  // no id
        {"65536 \"a\"\n", "line 1:"},               // id out of range
        {"99999999999999999999 \"a\"\n", "line 1:"},
        {"1 a\n", "line 1:"},                       // not quoted
        {"1\n", "line 1:"},
        {"1 \"open\n\"\n", "line 1:"},              // a text cannot run over a line end
        {"1 \"a\" \"b\"\n", "line 1:"},             // text after the string
        {"\n\n3 \"bad \\q escape\"\n", "line 3:"},
        {"1 \"ends in a backslash\\", "line 1:"},
    };
    for (const auto& [text, line] : cases) {
        std::string error;
        EXPECT_FALSE(ParseStringTable(text, &error).has_value()) << text;
        // rfind with position 0 can match at the very start alone, so a result of 0 means the
        // message begins with the line number.
        EXPECT_EQ(error.rfind(line, 0), 0u) << text << " gave: " << error;
    }
}

TEST(ReadResourceText, StopsAfterTheClosingQuote) {
    // The view is passed by reference and moved past what was read. The doubled quote belongs to
    // the text, so reading ends at the quote after b; when no quote opens the text, the view stays
    // as it was.
    std::string_view input = "\"a\"\"b\" rest";
    EXPECT_EQ(ReadResourceText(input), "a\"b");
    EXPECT_EQ(input, " rest");
    std::string_view unquoted = "abc";
    EXPECT_FALSE(ReadResourceText(unquoted).has_value());
    EXPECT_EQ(unquoted, "abc");
}

}  // namespace
