#pragma once
// The registry file as a document: its keys and values as read, and every line it does not change kept
// as it was, so that a rewrite loses nothing another program or the user put there.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/basic_types.h"

namespace registry {

// The names of a key below HKEY_CURRENT_USER, outermost first; empty for HKEY_CURRENT_USER itself.
using KeyPath = std::vector<std::string>;

bool NamesEqual(std::string_view a, std::string_view b);  // without regard to ASCII case
bool PathStartsWith(const KeyPath& path, const KeyPath& prefix);

// A backslash-separated path; nullopt when one of its names is empty ("a\\b", "\a", "a\").
std::optional<KeyPath> SplitKeyPath(std::string_view path);

struct Value {
    std::string name;  // empty for the default value
    DWORD type = 0;
    std::vector<BYTE> data;  // as the value reads: a REG_SZ text ends with its 0
};

struct Line {
    std::string text;            // as in the file; the pieces of a continued value joined by '\n'
    std::optional<Value> value;  // set when the line is a value of a key under HKEY_CURRENT_USER
};

struct Section {
    std::string header;                     // the header line as in the file
    std::optional<KeyPath> currentUserKey;  // set when the header names a key under HKEY_CURRENT_USER
    std::vector<Line> lines;
};

class Document {
public:
    // Reads whatever parses; nothing in `bytes` can make this fail.
    static Document Parse(std::string_view bytes);
    std::string Format() const;
    // TRUE when the first line is a registry file's signature ("REGEDIT4", or the later editors' one).
    bool HasSignature() const { return !m_signature.empty(); }

    bool KeyExists(const KeyPath& key) const;
    // The value that counts when a key or a value name appears more than once: the last in the file.
    const Value* FindValue(const KeyPath& key, std::string_view name) const;

    // Adds a header for the key unless it exists already; TRUE when one was added.
    bool AddKey(const KeyPath& key);
    void SetString(const KeyPath& key, std::string_view name, std::string_view text);
    bool DeleteValue(const KeyPath& key, std::string_view name);

private:
    Section& SectionForNewValue(const KeyPath& key);
    std::string HeaderFor(const KeyPath& key) const;

    std::string m_signature;
    std::vector<std::string> m_preamble;  // lines before the first key: kept, never read
    std::vector<Section> m_sections;
};

}  // namespace registry
