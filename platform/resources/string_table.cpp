/*
 * Parses string table text into a map from id to string and answers lookups from it.
 * ParseStringTable cuts the text into lines, ParseLine reads one id and its quoted text, and
 * ReadResourceText undoes the quoting; the dialog template reader uses that last one as well. On
 * the first lookup ProgramStrings parses the StringTable resources into one static map, which
 * LoadStringResource and LoadStringA then share.
 */
#include "platform/resources/string_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr UINT kLargestStringId = 0xFFFF;

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool Fail(std::string* error, int lineNumber, const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
}

bool ParseLine(std::string_view line, int lineNumber, StringTable& table, std::string* error) {
    // The digits are counted first so that from_chars sees nothing else; no sign or 0x prefix is
    // accepted here.
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == 0) return Fail(error, lineNumber, "expected a string id");
    UINT id = 0;
    const auto result = std::from_chars(line.data(), line.data() + digits, id);
    if (result.ec != std::errc() || id > kLargestStringId) return Fail(error, lineNumber, "string id out of range");
    std::string_view rest = TrimLeft(line.substr(digits));
    std::optional<std::string> text = ReadResourceText(rest);
    if (!text) return Fail(error, lineNumber, "expected a quoted text");
    // ReadResourceText has moved `rest` past the closing quote, so what is left is the tail of the
    // line.
    if (!Trim(rest).empty()) return Fail(error, lineNumber, "unexpected text after the string");
    if (!table.emplace(id, std::move(*text)).second)
        return Fail(error, lineNumber, "string " + std::to_string(id) + " is given twice");
    return true;
}

const StringTable& ProgramStrings() {
    static const StringTable strings = [] {
        StringTable all;
        for (std::size_t i = 0; i < kProgramResourceCount; ++i) {
            const ResourceEntry& entry = kProgramResources[i];
            if (entry.type != ResourceType::StringTable) continue;
            const std::optional<StringTable> table =
                ParseStringTable({reinterpret_cast<const char*>(entry.data), entry.size});
            // insert keeps an entry already there, so if two tables share an id the earlier one in
            // kProgramResources wins. A table that does not parse is left out whole.
            if (table) all.insert(table->begin(), table->end());
        }
        return all;
    }();
    return strings;
}

}  // namespace

std::optional<std::string> ReadResourceText(std::string_view& input) {
    if (input.empty() || input.front() != '"') return std::nullopt;
    std::string text;
    std::size_t i = 1;
    while (i < input.size()) {
        const char c = input[i];
        // A text cannot run on into the next line; a line break in it is written \n.
        if (c == '\n' || c == '\r') return std::nullopt;
        if (c == '"') {
            // Looks one character ahead to tell a doubled quote from the closing one: "a""b" gives
            // a"b.
            if (i + 1 < input.size() && input[i + 1] == '"') {
                text += '"';
                i += 2;
                continue;
            }
            // `input` is moved on success alone; after a failure the caller's view is unchanged.
            input.remove_prefix(i + 1);
            return text;
        }
        if (c == '\\') {
            if (i + 1 >= input.size()) return std::nullopt;
            const char escaped = input[i + 1];
            if (escaped == 'n') text += '\n';
            else if (escaped == 't') text += '\t';
            else if (escaped == '\\') text += '\\';
            else return std::nullopt;
            i += 2;
            continue;
        }
        text += c;
        ++i;
    }
    return std::nullopt;
}

std::optional<StringTable> ParseStringTable(std::string_view text, std::string* error) {
    StringTable table;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view raw = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        ++lineNumber;
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#') continue;
        if (!ParseLine(line, lineNumber, table, error)) return std::nullopt;
    }
    return table;
}

std::string LoadStringResource(UINT id) {
    const StringTable& strings = ProgramStrings();
    const auto found = strings.find(id);
    return found == strings.end() ? std::string() : found->second;
}

int LoadStringA(HMODULE, UINT id, LPSTR buffer, int bufferMax) {
    // With no room even for the ending 0, the buffer is not touched.
    if (!buffer || bufferMax <= 0) return 0;
    const std::string text = LoadStringResource(id);
    // One place is kept for the ending 0: with bufferMax 4, "hello" is copied as "hel" and 3 is
    // returned.
    const auto length = static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(bufferMax - 1)));
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return length;
}
