#pragma once
// Text helpers shared by the registry reader and the path resolver: Wine compares names
// case-insensitively over Unicode, and its files and folders hold UTF-8.
#include <string>
#include <string_view>

namespace varnhold::wine {

// Appends code point `c` as UTF-8 (U+FFFD for surrogates and values past U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// The code points of `text`; a byte that is not part of valid UTF-8 becomes U+DC00 + byte, so two
// different invalid names never compare equal.
std::u32string DecodeUtf8Lenient(std::string_view text);

// The lower-case form of `c` for Latin, Greek and Cyrillic letters; other code points as they are.
char32_t FoldCase(char32_t c);

// The name as compared: decoded and case-folded.
std::u32string FoldedName(std::string_view utf8);

bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace varnhold::wine
