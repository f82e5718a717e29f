/*
 * Turns registry text into a Document and back, keeping the text of each line beside the value it
 * parsed to. Parse decodes the bytes to UTF-8, splits them into lines and files each line under
 * the last header seen. Lookups walk the sections in file order, and among duplicates the last
 * match counts. Format writes the stored text while FindValue looks at the parsed values, so an
 * edit must change both together. Blank lines are not stored; Format puts one before each header
 * instead.
 */
#include "platform/registry/registry_text.h"

#include "platform/registry/registry.h"

namespace registry {
namespace {

constexpr std::string_view kRegedit4 = "REGEDIT4";
constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kCurrentUser = "HKEY_CURRENT_USER";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// Bytes outside A to Z pass unchanged, whatever the locale, so accented letters in UTF-8 names
// compare by exact bytes.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// On a mismatch `text` is left as it was, so the caller can go on to try another prefix.
bool ConsumePrefixIgnoringCase(std::string_view& text, std::string_view prefix) {
    if (text.size() < prefix.size() || !NamesEqual(text.substr(0, prefix.size()), prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// 1 to `maxDigits` hex digits and nothing else.
std::optional<DWORD> ParseHexNumber(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    DWORD number = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        // Callers allow at most 8 digits, which just fill the 32 bits, so the shift loses nothing.
        // "1F" gives 1 * 16 + 15 = 31.
        number = (number << 4) | static_cast<DWORD>(digit);
    }
    return number;
}

// A quoted text at the start of `text`, with the file's two escapes \\ and \". Any other backslash is
// an ordinary character. Leaves `text` after the closing quote.
std::optional<std::string> ParseQuoted(std::string_view& text) {
    if (text.empty() || text.front() != '"') return std::nullopt;
    std::string result;
    std::size_t i = 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return result;
        }
        // Taking both characters at once keeps an escaped quote from ending the text: "a\\b\"c"
        // reads as a\b"c. A lone backslash, as in "C:\dir", falls through and is kept.
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            result += text[i + 1];
            i += 2;
            continue;
        }
        result += c;
        ++i;
    }
    // No closing quote was found; `text` has not been moved.
    return std::nullopt;
}

std::string Quote(std::string_view text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') result += '\\';
        result += c;
    }
    result += '"';
    return result;
}

std::string FormatStringValue(std::string_view name, std::string_view text) {
    return (name.empty() ? std::string("@") : Quote(name)) + "=" + Quote(text);
}

// Comma-separated bytes of two hex digits at most; a trailing comma is allowed.
std::optional<std::vector<BYTE>> ParseHexBytes(std::string_view text) {
    std::vector<BYTE> bytes;
    text = Trim(text);
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view token = Trim(text.substr(0, comma));
        const auto byte = ParseHexNumber(token, 2);
        // An empty token fails here, so "01,,02" is refused, while "01,0a," gives two bytes
        // because nothing is left after the last comma. Empty text gives no bytes and is valid.
        if (!byte) return std::nullopt;
        bytes.push_back(static_cast<BYTE>(*byte));
        if (comma == std::string_view::npos) break;
        text = Trim(text.substr(comma + 1));
    }
    return bytes;
}

// The data after '=': a quoted string, dword:, hex: or hex(type):. Anything else (the import-only
// deletion mark "-" among it) is not a value this store reads.
std::optional<Value> ParseData(std::string_view data) {
    Value value;
    if (!data.empty() && data.front() == '"') {
        auto text = ParseQuoted(data);
        // ParseQuoted has moved `data` past the closing quote; only blanks may follow it.
        if (!text || !Trim(data).empty()) return std::nullopt;
        value.type = REG_SZ;
        value.data.assign(text->begin(), text->end());
        value.data.push_back(0);
        return value;
    }
    if (ConsumePrefixIgnoringCase(data, "dword:")) {
        const auto number = ParseHexNumber(Trim(data), 8);
        if (!number) return std::nullopt;
        value.type = REG_DWORD;
        // Lowest byte first, as a DWORD lies in memory on Windows: dword:00000102 becomes 02 01 00
        // 00.
        for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<BYTE>(*number >> shift));
        return value;
    }
    if (!ConsumePrefixIgnoringCase(data, "hex")) return std::nullopt;
    value.type = REG_BINARY;
    if (!data.empty() && data.front() == '(') {
        // The number in the brackets is hexadecimal and is kept as the type even when no REG_
        // constant matches it: hex(2): gives REG_EXPAND_SZ, plain hex: stays REG_BINARY.
        const std::size_t close = data.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        const auto type = ParseHexNumber(data.substr(1, close - 1), 8);
        if (!type) return std::nullopt;
        value.type = *type;
        data.remove_prefix(close + 1);
    }
    if (data.empty() || data.front() != ':') return std::nullopt;
    auto bytes = ParseHexBytes(data.substr(1));
    if (!bytes) return std::nullopt;
    // Stored as listed: unlike the quoted form, no terminating 0 is added.
    value.data = std::move(*bytes);
    return value;
}

// The name and the text after '=' of a value line, or nullopt when the line is no value line.
std::optional<std::pair<std::string, std::string_view>> SplitValueLine(std::string_view line) {
    std::string name;
    if (!line.empty() && line.front() == '@') {
        line.remove_prefix(1);
    } else {
        auto quoted = ParseQuoted(line);
        if (!quoted) return std::nullopt;
        name = std::move(*quoted);
    }
    line = Trim(line);
    if (line.empty() || line.front() != '=') return std::nullopt;
    return std::make_pair(std::move(name), Trim(line.substr(1)));
}

// The key a header line names under HKEY_CURRENT_USER; nullopt for any other header, and for the
// import-only deletion form "[-...]".
std::optional<KeyPath> ParseHeader(std::string_view line) {
    // The last bracket is the one that closes the header, so a key name may itself hold a ']'.
    const std::size_t close = line.rfind(']');
    if (line.empty() || line.front() != '[' || close == std::string_view::npos || close + 1 != line.size())
        return std::nullopt;
    std::string_view inner = line.substr(1, close - 1);
    if (!ConsumePrefixIgnoringCase(inner, kCurrentUser)) return std::nullopt;
    if (inner.empty()) return KeyPath{};
    // Without this check a longer root name that merely begins with HKEY_CURRENT_USER would be
    // taken for it.
    if (inner.front() != '\\') return std::nullopt;
    return SplitKeyPath(inner.substr(1));
}

// Encodes one code point in one to four bytes: U+20AC falls in the three-byte range and becomes E2
// 82 AC. Its caller has already replaced lone surrogates.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Registry exports made on Windows are UTF-16; this store keeps its text in UTF-8.
std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    const auto unit = [&](std::size_t i) {
        // The casts to BYTE matter: where char is signed, a byte from 0x80 up would otherwise
        // spread its sign over the whole unit.
        return static_cast<char32_t>(static_cast<BYTE>(bytes[2 * i]) | (static_cast<BYTE>(bytes[2 * i + 1]) << 8));
    };
    // An odd byte at the end is dropped by the division.
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            // A surrogate pair makes one code point, and the low half is then skipped. D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            // Half a pair has no valid UTF-8 form, so the replacement character stands in for it.
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

// The lines are views into `text`, which must outlive them. Both \n and \r\n end a line, and a
// final line break adds no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool IsSignature(std::string_view line) {
    line = Trim(line);
    return NamesEqual(line, kRegedit4) || NamesEqual(line, kVersion5);
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Compares whole names, so Soft is no prefix of Software. An empty prefix, the root, fits every
// path.
bool PathStartsWith(const KeyPath& path, const KeyPath& prefix) {
    if (prefix.size() > path.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (!NamesEqual(path[i], prefix[i])) return false;
    return true;
}

// An empty path is the root and gives an empty list. In "a\" the part after the separator is
// empty, which fails.
std::optional<KeyPath> SplitKeyPath(std::string_view path) {
    KeyPath names;
    if (path.empty()) return names;
    while (true) {
        const std::size_t separator = path.find('\\');
        const std::string_view name = path.substr(0, separator);
        if (name.empty()) return std::nullopt;
        names.emplace_back(name);
        if (separator == std::string_view::npos) return names;
        path.remove_prefix(separator + 1);
    }
}

Document Document::Parse(std::string_view bytes) {
    // Backs `bytes` and the line views below when the input is UTF-16, so it has to live until the
    // end of Parse. The document itself holds copies.
    std::string decoded;
    if (bytes.starts_with(kUtf16LeBom)) {
        decoded = Utf16LeToUtf8(bytes.substr(kUtf16LeBom.size()));
        bytes = decoded;
    } else if (bytes.starts_with(kUtf8Bom)) {
        bytes.remove_prefix(kUtf8Bom.size());
    }

    Document document;
    const std::vector<std::string_view> lines = SplitLines(bytes);
    std::size_t i = 0;
    // `i` moves on only when the first line is a signature; otherwise the loop below treats that
    // line like the others.
    if (!lines.empty() && IsSignature(lines[0])) document.m_signature = Trim(lines[i++]);

    Section* section = nullptr;
    while (i < lines.size()) {
        const std::string_view raw = lines[i++];
        const std::string_view line = Trim(raw);
        if (line.empty()) continue;
        if (line.front() == '[') {
            // A header of another root, or one that does not parse, still opens a section, without
            // a key. Its lines are thus kept and not credited to the key before it.
            document.m_sections.push_back(Section{std::string(raw), ParseHeader(line), {}});
            // Taken anew after each push_back, since growing the vector may move the sections.
            section = &document.m_sections.back();
            continue;
        }
        if (section == nullptr) {
            document.m_preamble.emplace_back(raw);
            continue;
        }
        // A line that does not parse stays as text alone: lookups pass over it and Format writes
        // it back.
        Line entry{std::string(raw), std::nullopt};
        auto split = SplitValueLine(line);
        if (split) {
            std::string data(split->second);
            // Long hex data goes on over the following lines, each but the last ending in a backslash.
            if (NamesEqual(data.substr(0, 3), "hex")) {
                // `data` gets the joined value while entry.text keeps the pieces: "hex:01,\"
                // followed by "  02" parses as hex:01,02 but is written back as two lines. A blank
                // line or a header ends the value without being consumed; the backslash then left
                // in `data` makes ParseData refuse it.
                while (!data.empty() && data.back() == '\\' && i < lines.size()) {
                    const std::string_view next = Trim(lines[i]);
                    if (next.empty() || next.front() == '[') break;
                    data.pop_back();
                    data += next;
                    entry.text += '\n';
                    entry.text += lines[i];
                    ++i;
                }
            }
            // Continuation lines were gathered for other roots too, so that they stay with their
            // first line; just the values of this root are parsed.
            if (section->currentUserKey) {
                entry.value = ParseData(data);
                if (entry.value) entry.value->name = std::move(split->first);
            }
        }
        section->lines.push_back(std::move(entry));
    }
    return document;
}

std::string Document::Format() const {
    // A document read without a signature gets one here, so the file written can be recognised on
    // the next read.
    std::string text = m_signature.empty() ? std::string(kRegedit4) : m_signature;
    text += '\n';
    for (const std::string& line : m_preamble) text += line + '\n';
    for (const Section& section : m_sections) {
        text += '\n';
        text += section.header + '\n';
        for (const Line& line : section.lines) text += line.text + '\n';
    }
    return text;
}

// A prefix match is enough: a header for a\b makes a exist as well. The root exists even in an
// empty document.
bool Document::KeyExists(const KeyPath& key) const {
    if (key.empty()) return true;
    for (const Section& section : m_sections)
        if (section.currentUserKey && PathStartsWith(*section.currentUserKey, key)) return true;
    return false;
}

// Equal length plus a matching prefix means the same key. The search does not stop at the first
// match, because a later one overrides it. The pointer leads into the document and may dangle
// after the next change.
const Value* Document::FindValue(const KeyPath& key, std::string_view name) const {
    const Value* found = nullptr;
    for (const Section& section : m_sections) {
        if (!section.currentUserKey || section.currentUserKey->size() != key.size() ||
            !PathStartsWith(*section.currentUserKey, key))
            continue;
        for (const Line& line : section.lines)
            if (line.value && NamesEqual(line.value->name, name)) found = &*line.value;
    }
    return found;
}

// Builds the header name by name, borrowing the spelling of the first section that matches so far.
// With Software\Foo in the file, software\foo\Bar gives [HKEY_CURRENT_USER\Software\Foo\Bar].
std::string Document::HeaderFor(const KeyPath& key) const {
    std::string header = "[" + std::string(kCurrentUser);
    KeyPath prefix;
    for (const std::string& name : key) {
        prefix.push_back(name);
        // A name the file already has keeps the spelling it was first written with.
        for (const Section& section : m_sections) {
            if (section.currentUserKey && PathStartsWith(*section.currentUserKey, prefix)) {
                prefix.back() = (*section.currentUserKey)[prefix.size() - 1];
                break;
            }
        }
        header += "\\" + prefix.back();
    }
    return header + "]";
}

// A key known only as the parent of a deeper one counts as existing, so it gets no header of its
// own here.
bool Document::AddKey(const KeyPath& key) {
    if (KeyExists(key)) return false;
    m_sections.push_back(Section{HeaderFor(key), key, {}});
    return true;
}

// Searches from the end, so that a new value lands in the key's last section. A key that exists
// only as a parent gets its own section now. The reference holds until m_sections next grows.
Section& Document::SectionForNewValue(const KeyPath& key) {
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it)
        if (it->currentUserKey && it->currentUserKey->size() == key.size() && PathStartsWith(*it->currentUserKey, key))
            return *it;
    m_sections.push_back(Section{HeaderFor(key), key, {}});
    return m_sections.back();
}

void Document::SetString(const KeyPath& key, std::string_view name, std::string_view text) {
    Value value;
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);

    if (const Value* existing = FindValue(key, name)) {
        // Rewrite the line that counts, in place, under the name's first spelling.
        for (Section& section : m_sections) {
            for (Line& line : section.lines) {
                // Compares addresses, not names: with duplicates, changing an earlier line would
                // have no effect, as the last one counts.
                if (line.value && &*line.value == existing) {
                    // The name must be copied before line.value is overwritten below.
                    value.name = line.value->name;
                    line.text = FormatStringValue(value.name, text);
                    line.value = std::move(value);
                    return;
                }
            }
        }
    }
    value.name = std::string(name);
    Section& section = SectionForNewValue(key);
    section.lines.push_back(Line{FormatStringValue(name, text), std::move(value)});
}

bool Document::DeleteValue(const KeyPath& key, std::string_view name) {
    bool deleted = false;
    for (Section& section : m_sections) {
        if (!section.currentUserKey || section.currentUserKey->size() != key.size() ||
            !PathStartsWith(*section.currentUserKey, key))
            continue;
        // Removes the duplicates in all sections of the key; if one were left, the value would
        // come back with older data. The header stays even when its section is empty, so the key
        // still exists.
        std::erase_if(section.lines, [&](const Line& line) {
            const bool match = line.value && NamesEqual(line.value->name, name);
            deleted = deleted || match;
            return match;
        });
    }
    return deleted;
}

}  // namespace registry
