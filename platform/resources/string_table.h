#pragma once
// The program's string table: texts looked up by number, read from the STRINGTABLE resources.
//
// The resource is text, one string a line (see res/strings.txt):
//
//     <id> "<text>"
//
// with a quote inside a text written twice (""), and \n, \t and \\ for a line break, a tab and a
// backslash. Lines starting with '#' are comments.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/basic_types.h"
#include "platform/resources/resource.h"

using StringTable = std::map<UINT, std::string>;

// Reads a table from its text. On malformed text (or an id given twice) gives nothing and, when
// `error` is given, says which line is wrong and why.
std::optional<StringTable> ParseStringTable(std::string_view text, std::string* error = nullptr);

// The program's string of this id; empty when it has none.
std::string LoadStringResource(UINT id);

// The string of this id copied into `buffer`, cut to bufferMax - 1 characters and ended by a 0.
// Gives the number of characters copied; 0 when there is no such string or no room for any.
int LoadStringA(HMODULE module, UINT id, LPSTR buffer, int bufferMax);

// Reads a quoted text of the resource files from the start of `input`, which must be at its opening
// quote, and moves `input` past the closing quote. Nothing when the text is not well formed.
std::optional<std::string> ReadResourceText(std::string_view& input);
