#include "platform/resources/dialog_template.h"

#include <charconv>
#include <map>
#include <set>

#include "platform/resources/resource.h"
#include "platform/resources/string_table.h"
#include "platform/resources/window_styles.h"

namespace {

// Templates hold positions and sizes as 16-bit numbers.
constexpr long long kSmallestCoordinate = -32768;
constexpr long long kLargestCoordinate = 32767;
constexpr long long kLargestId = 0xFFFF;
constexpr long long kLargestStyle = 0xFFFFFFFFLL;

// The parser's unit of input. `text` is filled for Word and Text, `number` for Number with its
// sign applied; Comma and Bar carry nothing but their kind.
struct Token {
    enum class Kind { Word, Number, Text, Comma, Bar };
    Kind kind;
    std::string text;  // a word or the contents of a text
    long long number = 0;
};

struct ControlKindName {
    std::string_view word;
    ControlKind kind;
    DWORD style;  // the kind's own style bits
    bool hasCaption = true;  // false: the line has no text before the id
};

// ReadControl looks a line's keyword up here, so a new kind needs a row as well as its ControlKind
// value. The comparison is exact: ltext is not LTEXT.
constexpr ControlKindName kControlKinds[] = {
    {"AUTORADIOBUTTON", ControlKind::AutoRadioButton, BS_AUTORADIOBUTTON},
    {"AUTOCHECKBOX", ControlKind::AutoCheckBox, BS_AUTOCHECKBOX},
    {"PUSHBUTTON", ControlKind::PushButton, BS_PUSHBUTTON},
    {"DEFPUSHBUTTON", ControlKind::DefPushButton, BS_DEFPUSHBUTTON},
    {"GROUPBOX", ControlKind::GroupBox, BS_GROUPBOX},
    {"ICON", ControlKind::Icon, SS_ICON},
    {"LTEXT", ControlKind::LText, SS_LEFT},
    {"COMBOBOX", ControlKind::ComboBox, 0, false},
};

const std::map<std::string_view, DWORD>& StyleNames() {
    static const std::map<std::string_view, DWORD> names = {
        {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD}, {"WS_MINIMIZE", WS_MINIMIZE}, {"WS_VISIBLE", WS_VISIBLE},
        {"WS_DISABLED", WS_DISABLED}, {"WS_BORDER", WS_BORDER}, {"WS_DLGFRAME", WS_DLGFRAME},
        {"WS_CAPTION", WS_CAPTION}, {"WS_VSCROLL", WS_VSCROLL}, {"WS_HSCROLL", WS_HSCROLL},
        {"WS_SYSMENU", WS_SYSMENU}, {"WS_THICKFRAME", WS_THICKFRAME}, {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
        {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX}, {"WS_GROUP", WS_GROUP}, {"WS_TABSTOP", WS_TABSTOP},
        {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME}, {"WS_EX_TOPMOST", WS_EX_TOPMOST},
        {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE}, {"WS_EX_APPWINDOW", WS_EX_APPWINDOW},
        {"DS_MODALFRAME", DS_MODALFRAME}, {"SS_NOPREFIX", SS_NOPREFIX}, {"SS_ENDELLIPSIS", SS_ENDELLIPSIS},
        {"CBS_SIMPLE", CBS_SIMPLE}, {"CBS_DROPDOWN", CBS_DROPDOWN}, {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
        {"CBS_SORT", CBS_SORT}, {"CBS_HASSTRINGS", CBS_HASSTRINGS},
    };
    return names;
}

bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits one line into tokens; `why` tells what is wrong when it cannot.
std::optional<std::vector<Token>> Tokenize(std::string_view line, std::string& why) {
    std::vector<Token> tokens;
    while (!line.empty()) {
        const char c = line.front();
        // The '\r' of a CRLF line ending is still here, since Parse cuts at '\n' alone; it counts
        // as blank.
        if (c == ' ' || c == '\t' || c == '\r') {
            line.remove_prefix(1);
        } else if (c == ',' || c == '|') {
            tokens.push_back({c == ',' ? Token::Kind::Comma : Token::Kind::Bar, {}});
            line.remove_prefix(1);
        } else if (c == '"') {
            // ReadResourceText moves `line` past the closing quote itself, so this branch takes
            // nothing off. It also gives nothing for an unknown backslash escape, which is then
            // reported with the same message.
            std::optional<std::string> text = ReadResourceText(line);
            if (!text) {
                why = "a text without its closing quote";
                return std::nullopt;
            }
            tokens.push_back({Token::Kind::Text, std::move(*text)});
        } else if (IsWordStart(c)) {
            std::size_t length = 1;
            while (length < line.size() && (IsWordStart(line[length]) || IsDigit(line[length]))) ++length;
            tokens.push_back({Token::Kind::Word, std::string(line.substr(0, length))});
            line.remove_prefix(length);
        } else if (IsDigit(c) || (c == '-' && line.size() > 1 && IsDigit(line[1]))) {
            // The sign is set aside because from_chars takes no minus for an unsigned value. So
            // -0x10 is read as 16 and stored as -16.
            const bool negative = c == '-';
            std::string_view digits = line.substr(negative ? 1 : 0);
            int base = 10;
            // from_chars does not skip a 0x prefix, so it is removed here. A leading 0 alone is
            // still decimal: 010 is ten.
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
                base = 16;
                digits.remove_prefix(2);
            }
            unsigned long long value = 0;
            const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
            // Checks the size without the sign, so -4294967295 gets past here; the range of the
            // field itself is checked later by LineReader::Number.
            if (result.ec != std::errc() || value > static_cast<unsigned long long>(kLargestStyle)) {
                why = "a number out of range";
                return std::nullopt;
            }
            // A number must not run straight into a word: in 12ab from_chars stops at the a, and
            // without this test the line would be split into 12 and a word ab.
            if (result.ptr < digits.data() + digits.size() && (IsWordStart(*result.ptr) || IsDigit(*result.ptr))) {
                why = "a malformed number";
                return std::nullopt;
            }
            const long long signedValue = static_cast<long long>(value);
            tokens.push_back({Token::Kind::Number, {}, negative ? -signedValue : signedValue});
            // Measured from the start of `line`, so the sign and the 0x prefix go with the digits.
            line.remove_prefix(static_cast<std::size_t>(result.ptr - line.data()));
        } else {
            why = std::string("unexpected character '") + c + "'";
            return std::nullopt;
        }
    }
    return tokens;
}

// Reads the tokens of one line in order; the first failure is kept in `why`.
class LineReader {
public:
    // Keeps a reference, so the token vector must outlive the reader; ParseLine holds both as
    // locals, the tokens declared first.
    explicit LineReader(const std::vector<Token>& tokens) : m_tokens(tokens) {}

    bool AtEnd() const { return m_next == m_tokens.size(); }
    const std::string& Why() const { return m_why; }

    std::optional<std::string> Word() {
        if (!Peek(Token::Kind::Word)) return Fail<std::string>("expected a keyword");
        return m_tokens[m_next++].text;
    }

    std::optional<std::string> Text() {
        if (!Peek(Token::Kind::Text)) return Fail<std::string>("expected a quoted text");
        return m_tokens[m_next++].text;
    }

    // Both limits are themselves allowed. `what` opens the message, as in "a size out of range".
    std::optional<long long> Number(long long smallest, long long largest, const char* what) {
        if (!Peek(Token::Kind::Number)) return Fail<long long>(std::string("expected ") + what);
        const long long value = m_tokens[m_next++].number;
        if (value < smallest || value > largest) return Fail<long long>(std::string(what) + " out of range");
        return value;
    }

    bool Comma() {
        if (Peek(Token::Kind::Comma)) {
            ++m_next;
            return true;
        }
        m_why = "expected a comma";
        return false;
    }

    // Style names and numbers joined by '|'.
    std::optional<DWORD> Style() {
        // ORs the parts together: WS_POPUP | WS_CAPTION gives 0x80000000 | 0x00C00000 =
        // 0x80C00000. A bar must be followed by another part, so a trailing one fails with
        // "expected a style".
        DWORD style = 0;
        while (true) {
            if (Peek(Token::Kind::Number)) {
                const std::optional<long long> value = Number(0, kLargestStyle, "a style number");
                if (!value) return std::nullopt;
                style |= static_cast<DWORD>(*value);
            } else if (Peek(Token::Kind::Word)) {
                const std::string& name = m_tokens[m_next++].text;
                const auto found = StyleNames().find(name);
                if (found == StyleNames().end()) return Fail<DWORD>("unknown style " + name);
                style |= found->second;
            } else {
                return Fail<DWORD>("expected a style");
            }
            if (!Peek(Token::Kind::Bar)) return style;
            ++m_next;
        }
    }

private:
    bool Peek(Token::Kind kind) const { return m_next < m_tokens.size() && m_tokens[m_next].kind == kind; }

    template <typename T>
    std::optional<T> Fail(std::string why) {
        m_why = std::move(why);
        return std::nullopt;
    }

    const std::vector<Token>& m_tokens;
    std::size_t m_next = 0;
    std::string m_why;
};

// "<x>, <y>, <cx>, <cy>"
bool ReadRectangle(LineReader& reader, int& x, int& y, int& cx, int& cy) {
    // Sizes start at 0 while positions may be negative. The outputs are written after all four
    // numbers have been read, so a failed line leaves them as they were.
    const std::optional<long long> left = reader.Number(kSmallestCoordinate, kLargestCoordinate, "a position");
    if (!left || !reader.Comma()) return false;
    const std::optional<long long> top = reader.Number(kSmallestCoordinate, kLargestCoordinate, "a position");
    if (!top || !reader.Comma()) return false;
    const std::optional<long long> width = reader.Number(0, kLargestCoordinate, "a size");
    if (!width || !reader.Comma()) return false;
    const std::optional<long long> height = reader.Number(0, kLargestCoordinate, "a size");
    if (!height) return false;
    x = static_cast<int>(*left);
    y = static_cast<int>(*top);
    cx = static_cast<int>(*width);
    cy = static_cast<int>(*height);
    return true;
}

// Holds the state of one parse and never resets it, so each text needs a new parser, as
// ParseDialogTemplate makes.
class TemplateParser {
public:
    std::optional<DialogTemplate> Parse(std::string_view text, std::string* error) {
        int lineNumber = 0;
        while (!text.empty()) {
            const std::size_t newline = text.find('\n');
            const std::string_view line = text.substr(0, newline);
            text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
            ++lineNumber;
            if (!ParseLine(line)) return Failed(error, lineNumber);
        }
        // Running out of text before END is a failure as well. The number reported is that of the
        // last line read, or 0 for an empty text.
        if (m_stage != Stage::Done) {
            m_why = m_stage == Stage::Start ? "no DIALOG line" : (m_stage == Stage::Header ? "no BEGIN line" : "no END line");
            return Failed(error, lineNumber);
        }
        return std::move(m_dialog);
    }

private:
    // The stage moves one step forward at DIALOG, BEGIN and END and never goes back.
    enum class Stage { Start, Header, Controls, Done };

    std::optional<DialogTemplate> Failed(std::string* error, int lineNumber) const {
        if (error) *error = "line " + std::to_string(lineNumber) + ": " + m_why;
        return std::nullopt;
    }

    bool ParseLine(std::string_view line) {
        std::size_t first = line.find_first_not_of(" \t\r");
        // Tested before the stage is looked at, so blank and comment lines are allowed anywhere,
        // even after END. A '#' further along a line starts no comment; outside a quoted text it
        // is an unexpected character.
        if (first == std::string_view::npos || line[first] == '#') return true;
        std::optional<std::vector<Token>> tokens = Tokenize(line, m_why);
        if (!tokens) return false;
        LineReader reader(*tokens);
        const std::optional<std::string> keyword = reader.Word();
        if (!keyword) return Fail(reader.Why());
        bool read = false;
        switch (m_stage) {
            case Stage::Start:
                if (*keyword != "DIALOG") return Fail("expected DIALOG");
                read = ReadDialog(reader);
                m_stage = Stage::Header;
                break;
            case Stage::Header:
                read = ReadHeaderLine(*keyword, reader);
                break;
            case Stage::Controls:
                if (*keyword == "END") {
                    m_stage = Stage::Done;
                    read = true;
                } else {
                    read = ReadControl(*keyword, reader);
                }
                break;
            case Stage::Done:
                return Fail("text after END");
        }
        // The reason is in one of two places: m_why when this class refused the line, the reader
        // when a token was wrong. In the second case m_why is still empty, because the first
        // failure ends the parse.
        if (!read) return Fail(m_why.empty() ? reader.Why() : m_why);
        if (!reader.AtEnd()) return Fail("unexpected text at the end of the line");
        return true;
    }

    bool Fail(std::string why) {
        m_why = std::move(why);
        return false;
    }

    bool ReadDialog(LineReader& reader) {
        const std::optional<long long> id = reader.Number(1, kLargestId, "a dialog id");
        if (!id) return false;
        m_dialog.id = static_cast<int>(*id);
        return ReadRectangle(reader, m_dialog.x, m_dialog.y, m_dialog.cx, m_dialog.cy);
    }

    bool ReadHeaderLine(const std::string& keyword, LineReader& reader) {
        if (keyword == "BEGIN") {
            m_stage = Stage::Controls;
            return true;
        }
        // BEGIN has been dealt with above, so this holds for the other header keywords: a second
        // STYLE is refused rather than replacing the first. Their order is free and any may be
        // left out, which keeps the DialogTemplate default.
        if (!m_seen.insert(keyword).second) return Fail(keyword + " given twice");
        if (keyword == "STYLE" || keyword == "EXSTYLE") {
            const std::optional<DWORD> style = reader.Style();
            if (!style) return false;
            (keyword == "STYLE" ? m_dialog.style : m_dialog.exStyle) = *style;
            return true;
        }
        if (keyword == "CAPTION") {
            std::optional<std::string> caption = reader.Text();
            if (!caption) return false;
            m_dialog.caption = std::move(*caption);
            return true;
        }
        if (keyword == "FONT") {
            const std::optional<long long> points = reader.Number(1, kLargestCoordinate, "a font size");
            if (!points || !reader.Comma()) return false;
            std::optional<std::string> name = reader.Text();
            if (!name) return false;
            m_dialog.fontPoints = static_cast<int>(*points);
            m_dialog.fontName = std::move(*name);
            return true;
        }
        return Fail("unknown keyword " + keyword);
    }

    bool ReadControl(const std::string& keyword, LineReader& reader) {
        const ControlKindName* kind = nullptr;
        for (const ControlKindName& candidate : kControlKinds)
            if (candidate.word == keyword) kind = &candidate;
        if (!kind) return Fail("unknown control kind " + keyword);
        ControlTemplate control;
        control.kind = kind->kind;
        if (kind->hasCaption) {
            std::optional<std::string> caption = reader.Text();
            if (!caption || !reader.Comma()) return false;
            control.caption = std::move(*caption);
        }
        // -1 is allowed for a control without an id, while a dialog's own id starts at 1.
        const std::optional<long long> id = reader.Number(-1, kLargestId, "a control id");
        if (!id || !reader.Comma()) return false;
        control.id = static_cast<int>(*id);
        if (!ReadRectangle(reader, control.x, control.y, control.cx, control.cy)) return false;
        // The line's own styles are added to these and cannot take a bit away. PUSHBUTTON with
        // WS_TABSTOP gives 0x40000000 | 0x10000000 | 0x0 | 0x00010000 = 0x50010000.
        control.style = WS_CHILD | WS_VISIBLE | kind->style;
        // The style list may be left out, except for a combo box: its row in kControlKinds gives
        // 0, so without a list the masked value below is 0 and the line is refused. CBS_DROPDOWN |
        // CBS_SORT leaves 0x2 after masking and is refused too.
        if (!reader.AtEnd()) {
            if (!reader.Comma()) return false;
            const std::optional<DWORD> extra = reader.Style();
            if (!extra) return false;
            control.style |= *extra;
        }
        // The window system has only the list a user chooses from, with nothing to type in.
        if (control.kind == ControlKind::ComboBox && (control.style & CBS_TYPEMASK) != CBS_DROPDOWNLIST)
            return Fail("a combo box must be CBS_DROPDOWNLIST: no other kind is made");
        m_dialog.controls.push_back(std::move(control));
        return true;
    }

    Stage m_stage = Stage::Start;
    DialogTemplate m_dialog;
    std::set<std::string> m_seen;  // header keywords already read
    std::string m_why;
};

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error) {
    return TemplateParser().Parse(text, error);
}

std::optional<DialogTemplate> LoadDialogTemplate(int id) {
    const std::span<const unsigned char> bytes = FindResourceBytes(ResourceType::Dialog, id);
    if (bytes.empty()) return std::nullopt;
    // No error string is passed, so the reason for a failed parse is dropped: callers cannot tell
    // a missing template from a malformed one.
    std::optional<DialogTemplate> dialog = ParseDialogTemplate({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    // A template that names another id is a mix-up in res/resources.list.
    if (dialog && dialog->id != id) return std::nullopt;
    return dialog;
}
