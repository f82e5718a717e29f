/*
 * Splits a command line into words at blanks outside quotes; the quotes are dropped and may sit
 * inside a word, so a "b c"d gives a and b cd.
 */
#include "platform/shell/shell.h"

namespace {
bool IsWordBreak(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // a word has begun, even if it is still empty ("")
    bool quoted = false;
    for (const char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (IsWordBreak(c) && !quoted) {
            if (inWord) words.push_back(std::move(word));
            // A moved-from string has unspecified contents, so it is cleared before the next word.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}
