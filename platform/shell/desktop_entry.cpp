#include "platform/shell/desktop_entry.h"

#include <fstream>
#include <vector>

namespace shell {

namespace {

constexpr std::string_view kPlaceholder = "\"%1\"";
// Stands for the document inside a word while the words are built. A value holding a 0 is refused,
// so the marker cannot be confused with the entry's own text.
constexpr char kDocumentMarker = '\0';

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The escapes every string value may hold. "\x" for any other x is left for the quoting rules.
std::string ResolveStringEscapes(std::string_view value) {
    std::string resolved;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            resolved += value[i];
            continue;
        }
        switch (value[i + 1]) {
            case 's': resolved += ' '; break;
            case 'n': resolved += '\n'; break;
            case 't': resolved += '\t'; break;
            case 'r': resolved += '\r'; break;
            case '\\': resolved += '\\'; break;
            default: resolved += value.substr(i, 2); break;
        }
        ++i;
    }
    return resolved;
}

bool IsExecWordBreak(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Inside a quoted argument a backslash takes away the meaning of these.
bool IsQuotedEscape(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

struct ExecWord {
    std::string text;  // the document's place marked with kDocumentMarker
    bool quoted = false;
};

// The words of an Exec value, field codes expanded; nullopt for an unclosed quote.
std::optional<std::vector<ExecWord>> ExecWords(std::string_view exec) {
    std::vector<ExecWord> words;
    ExecWord word;
    bool inWord = false;
    bool inQuotes = false;
    const auto endWord = [&] {
        // A word that was nothing but removed field codes goes altogether.
        if (inWord && (!word.text.empty() || word.quoted)) words.push_back(std::move(word));
        word = ExecWord{};
        inWord = false;
    };
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') {
            inQuotes = !inQuotes;
            word.quoted = true;
            inWord = true;
        } else if (inQuotes && c == '\\' && i + 1 < exec.size() && IsQuotedEscape(exec[i + 1])) {
            word.text += exec[++i];
        } else if (!inQuotes && IsExecWordBreak(c)) {
            endWord();
        } else if (c == '%') {
            inWord = true;
            const char code = i + 1 < exec.size() ? exec[++i] : '\0';
            if (code == '%') word.text += '%';
            else if (code == 'u' || code == 'U' || code == 'f' || code == 'F') word.text += kDocumentMarker;
            // %i, %c, %k and the deprecated codes have nothing to say here.
        } else {
            word.text += c;
            inWord = true;
        }
    }
    if (inQuotes) return std::nullopt;
    endWord();
    return words;
}

bool HasWordBreak(std::string_view text) { return text.find_first_of(" \t") != std::string_view::npos; }

void AppendQuotedIfNeeded(std::string& line, std::string_view text) {
    if (HasWordBreak(text)) {
        line += '"';
        line += text;
        line += '"';
    } else {
        line += text;
    }
}

void AppendWord(std::string& line, std::string_view word) {
    if (word.empty()) {
        line += "\"\"";
        return;
    }
    std::size_t start = 0;
    for (std::size_t marker = word.find(kDocumentMarker); marker != std::string_view::npos;
         marker = word.find(kDocumentMarker, start)) {
        AppendQuotedIfNeeded(line, word.substr(start, marker - start));
        line += kPlaceholder;
        start = marker + 1;
    }
    AppendQuotedIfNeeded(line, word.substr(start));
}

}  // namespace

std::optional<std::string> ReadKeyFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > kMaxKeyFileBytes) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<std::string> KeyFileValue(std::string_view text, std::string_view group, std::string_view key) {
    bool inGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = Trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line.back() == ']' && line.substr(1, line.size() - 2) == group;
            continue;
        }
        if (!inGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || Trimmed(line.substr(0, equals)) != key) continue;
        return std::string(Trimmed(line.substr(equals + 1)));
    }
    return std::nullopt;
}

std::optional<std::string> CommandFromExecLine(std::string_view exec) {
    if (exec.find('\0') != std::string_view::npos) return std::nullopt;
    const auto words = ExecWords(ResolveStringEscapes(exec));
    if (!words || words->empty()) return std::nullopt;
    std::string line;
    for (const ExecWord& word : *words) {
        if (word.text.find('"') != std::string::npos) return std::nullopt;
        if (!line.empty()) line += ' ';
        AppendWord(line, word.text);
    }
    return line;
}

}  // namespace shell
