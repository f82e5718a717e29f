/*
 * Answers registry-style calls from two places: the current user's keys live in a REGEDIT4 text
 * file, and the classes root is a read-only view of whatever ClassesRootSource is installed. A
 * handle stores only a hive, a key path and granted access, so values are not cached between
 * calls. Reads of the user hive parse the file afresh, while changes load it, edit the Document in
 * memory and write the whole of it back. Callers open or create a key first, pass the handle to
 * the value functions, then close it. The open handles, the installed source and the last file
 * problem are shared globals.
 */
#include "platform/registry/registry.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/registry/registry_file.h"
#include "platform/registry/registry_text.h"

// What a handle points to. The path is counted from the hive's root, so an empty path is the root
// itself, and access holds the rights asked for at opening, which the value functions test later.
struct RegistryKey {
    enum class Hive { CurrentUser, ClassesRoot };
    Hive hive;
    registry::KeyPath path;
    REGSAM access;
};

namespace {

using Hive = RegistryKey::Hive;

// The two roots are static objects outside OpenKeys, so they need no opening. The classes root
// carries KEY_READ only, which makes a write through it fail at the access test.
RegistryKey g_currentUser{Hive::CurrentUser, {}, KEY_ALL_ACCESS};
RegistryKey g_classesRoot{Hive::ClassesRoot, {}, KEY_READ};

// Every handle handed out and not yet closed, owned here; a handle is valid only while listed.
std::unordered_map<const RegistryKey*, std::unique_ptr<RegistryKey>>& OpenKeys() {
    static std::unordered_map<const RegistryKey*, std::unique_ptr<RegistryKey>> keys;
    return keys;
}

// Compares the handle by address and does not read through it, so a pointer that is not listed
// gives null instead of a read of freed memory.
const RegistryKey* FindKey(HKEY key) {
    if (key == &g_currentUser || key == &g_classesRoot) return key;
    const auto it = OpenKeys().find(key);
    return it == OpenKeys().end() ? nullptr : it->second.get();
}

HKEY NewHandle(Hive hive, registry::KeyPath path, REGSAM access) {
    auto key = std::make_unique<RegistryKey>(RegistryKey{hive, std::move(path), access});
    // The raw pointer is taken before the unique_ptr is moved into the map; afterwards key would
    // be null. The map entry owns the object until RegCloseKey erases it.
    HKEY handle = key.get();
    OpenKeys().emplace(handle, std::move(key));
    return handle;
}

std::optional<RegistryFileProblem> g_lastFileProblem;

bool IsBlankText(std::string_view bytes) { return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Reads and parses the settings file, and records what went wrong for LastRegistryFileProblem. A
// successful load of a good file clears an earlier problem, so the record describes the latest
// load only.
LONG LoadDocument(registry::Document& document) {
    const std::string path = RegistryFilePath();
    std::string bytes;
    std::string whyNotRead;
    const LONG status = registry::ReadRegistryFile(path, bytes, &whyNotRead);
    g_lastFileProblem.reset();
    if (status != ERROR_SUCCESS) {
        g_lastFileProblem = RegistryFileProblem{path, whyNotRead, true};
        return status;
    }
    document = registry::Document::Parse(bytes);
    // A missing signature is noted but is not an error: the status stays successful and callers
    // work with what was parsed. An empty or blank file is accepted without a note.
    if (!document.HasSignature() && !IsBlankText(bytes))
        g_lastFileProblem =
            RegistryFileProblem{path, "it is not a REGEDIT4 file (its first line is not \"REGEDIT4\")", false};
    return status;
}

LONG SaveDocument(const registry::Document& document) {
    return registry::WriteRegistryFile(RegistryFilePath(), document.Format());
}

// A line break would end the line in the file and turn the rest into a line of its own.
bool FitsOnOneLine(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// Appends the sub-key's names to the base path: base {A} with a sub-key that splits into {B, C}
// gives {A, B, C}. A null sub-key counts as empty text. The path is left untouched when the split
// fails.
LONG SubKeyPath(const RegistryKey& base, LPCSTR subKey, registry::KeyPath& path) {
    const auto names = registry::SplitKeyPath(subKey ? subKey : "");
    if (!names) return ERROR_INVALID_PARAMETER;
    path = base.path;
    path.insert(path.end(), names->begin(), names->end());
    return ERROR_SUCCESS;
}

// A classes root that has no keys: the registry's answer until start-up installs a source.
class NoClassesRoot : public ClassesRootSource {
public:
    std::optional<std::string> DefaultValue(const std::vector<std::string>&) override { return std::nullopt; }
};

// Borrowed, not owned: an installed source must outlive its use here, or be taken out by setting
// null, which brings back the empty NoClassesRoot.
ClassesRootSource* g_classesRootSource = nullptr;

ClassesRootSource& ClassesRoot() {
    static NoClassesRoot none;
    return g_classesRootSource ? *g_classesRootSource : none;
}

constexpr REGSAM kChangingAccess = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

LONG OpenClassesRootKey(const RegistryKey& base, LPCSTR subKey, REGSAM samDesired, HKEY* result) {
    registry::KeyPath path;
    if (const LONG status = SubKeyPath(base, subKey, path)) return status;
    // A class key exists exactly when the source has a default value for its path. This test
    // precedes the access test, so an absent key is reported as not found even when write access
    // was asked for.
    if (!ClassesRoot().DefaultValue(path)) return ERROR_FILE_NOT_FOUND;
    if (samDesired & kChangingAccess) return ERROR_ACCESS_DENIED;
    *result = NewHandle(Hive::ClassesRoot, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

// Stores the text with its terminating 0, as string data is counted with it: "abc" becomes 4 bytes
// and "" becomes 1.
registry::Value StringValue(std::string_view text) {
    registry::Value value;
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return value;
}

// The value `name` of an opened key, from whichever hive holds it.
LONG ReadValue(const RegistryKey& key, std::string_view name, registry::Value& value) {
    if (key.hive == Hive::ClassesRoot) {
        if (!name.empty()) return ERROR_FILE_NOT_FOUND;  // the file classes hold default values only
        const auto text = ClassesRoot().DefaultValue(key.path);
        if (!text) return ERROR_FILE_NOT_FOUND;
        value = StringValue(*text);
        return ERROR_SUCCESS;
    }
    registry::Document document;
    if (const LONG status = LoadDocument(document)) return status;
    const registry::Value* found = document.FindValue(key.path, name);
    if (found == nullptr) return ERROR_FILE_NOT_FOUND;
    // Copied out because found points into the local document, which is gone when the function
    // returns.
    value = *found;
    return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryFileProblem::Message() const {
    if (unread) return "settings file " + path + " skipped: " + reason;
    return "settings file " + path + ": " + reason + "; only what parses in it is read";
}

std::optional<RegistryFileProblem> LastRegistryFileProblem() { return g_lastFileProblem; }

void SetClassesRootSource(ClassesRootSource* source) { g_classesRootSource = source; }

HKEY const HKEY_CURRENT_USER = &g_currentUser;
HKEY const HKEY_CLASSES_ROOT = &g_classesRoot;

// The result is nulled before anything else can fail, so a caller never keeps a stale handle after
// an error. Opening does not create: a user key absent from the file gives ERROR_FILE_NOT_FOUND.
LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, REGSAM samDesired, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const RegistryKey* base = FindKey(root);
    if (base == nullptr) return ERROR_INVALID_HANDLE;
    if (base->hive == Hive::ClassesRoot) return OpenClassesRootKey(*base, subKey, samDesired, result);

    registry::KeyPath path;
    if (const LONG status = SubKeyPath(*base, subKey, path)) return status;
    registry::Document document;
    if (const LONG status = LoadDocument(document)) return status;
    if (!document.KeyExists(path)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(base->hive, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM samDesired, void*, HKEY* result,
                     DWORD* disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const RegistryKey* base = FindKey(root);
    if (base == nullptr) return ERROR_INVALID_HANDLE;
    if (base->hive == Hive::ClassesRoot) return ERROR_ACCESS_DENIED;

    registry::KeyPath path;
    if (const LONG status = SubKeyPath(*base, subKey, path)) return status;
    // Checks the full path before the file is loaded, so a name that would break the line format
    // never reaches the document.
    for (const std::string& name : path)
        if (!FitsOnOneLine(name)) return ERROR_INVALID_PARAMETER;
    registry::Document document;
    if (const LONG status = LoadDocument(document)) return status;
    const bool created = document.AddKey(path);
    // The file is written only when the key is new; opening an existing one leaves it alone. If
    // the write fails, no handle is made and the disposition is not set.
    if (created) {
        if (const LONG status = SaveDocument(document)) return status;
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(base->hive, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* cbData) {
    const RegistryKey* opened = FindKey(key);
    if (opened == nullptr) return ERROR_INVALID_HANDLE;
    if ((opened->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (data != nullptr && cbData == nullptr) return ERROR_INVALID_PARAMETER;

    registry::Value value;
    if (const LONG status = ReadValue(*opened, valueName ? valueName : "", value)) return status;

    if (type) *type = value.type;
    const auto size = static_cast<DWORD>(value.data.size());  // the sources' limits keep this small
    if (data == nullptr) {
        if (cbData) *cbData = size;
        return ERROR_SUCCESS;
    }
    // The caller's room is saved before cbData is overwritten with the needed size. With room 3
    // for a 4-byte value, cbData becomes 4, data stays untouched and the result is
    // ERROR_MORE_DATA, so the caller can retry with a larger buffer.
    const DWORD room = *cbData;
    *cbData = size;
    if (room < size) return ERROR_MORE_DATA;
    if (size > 0) std::memcpy(data, value.data.data(), size);
    return ERROR_SUCCESS;
}

// Reads a key's default value as text, opening the sub-key for the length of the call if one is
// named. Unlike RegQueryValueExA, it reports an absent default value as "" with size 1.
LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LONG* cbData) {
    if (data != nullptr && cbData == nullptr) return ERROR_INVALID_PARAMETER;
    HKEY target = key;
    if (subKey != nullptr && *subKey != '\0') {
        if (const LONG status = RegOpenKeyExA(key, subKey, 0, KEY_QUERY_VALUE, &target)) return status;
    }
    const RegistryKey* opened = FindKey(target);
    LONG status = ERROR_SUCCESS;
    registry::Value value;
    if (opened == nullptr) {
        status = ERROR_INVALID_HANDLE;
    } else if ((opened->access & KEY_QUERY_VALUE) == 0) {
        status = ERROR_ACCESS_DENIED;
    } else {
        status = ReadValue(*opened, "", value);
        if (status == ERROR_FILE_NOT_FOUND) {  // the key is there without a default value
            value = StringValue("");
            status = ERROR_SUCCESS;
        }
    }
    // Closes only a handle opened here, never the caller's own, and does so before the status is
    // examined so that the error returns do not leak it.
    if (target != key) RegCloseKey(target);
    if (status != ERROR_SUCCESS) return status;
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;

    // As text: up to its first 0, then the terminator, whatever the stored bytes end with.
    const std::string_view stored(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    const std::string_view text = stored.substr(0, stored.find('\0'));
    const auto size = static_cast<LONG>(text.size() + 1);
    if (data == nullptr) {
        if (cbData) *cbData = size;
        return ERROR_SUCCESS;
    }
    // Both numbers are signed, so a negative room counts as too small.
    const LONG room = *cbData;
    *cbData = size;
    if (room < size) return ERROR_MORE_DATA;
    std::memcpy(data, text.data(), text.size());
    data[text.size()] = '\0';
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
    const RegistryKey* opened = FindKey(key);
    if (opened == nullptr) return ERROR_INVALID_HANDLE;
    if ((opened->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (type != REG_SZ || (data == nullptr && cbData > 0)) return ERROR_INVALID_PARAMETER;
    if (opened->hive == Hive::ClassesRoot) return ERROR_ACCESS_DENIED;

    std::string_view text;
    if (data != nullptr) {
        const auto* chars = reinterpret_cast<const char*>(data);
        text = std::string_view(chars, cbData);
        // Text ends at the first 0 or at cbData, whichever comes first: the 5 bytes "ab\0cd" store
        // "ab", and unterminated data is taken whole. Cutting before the line-break test means
        // bytes after the 0 cannot cause a refusal.
        text = text.substr(0, text.find('\0'));
    }
    const std::string_view name = valueName ? valueName : "";
    if (!FitsOnOneLine(text) || !FitsOnOneLine(name)) return ERROR_INVALID_PARAMETER;

    registry::Document document;
    if (const LONG status = LoadDocument(document)) return status;
    document.SetString(opened->path, name, text);
    return SaveDocument(document);
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    const RegistryKey* opened = FindKey(key);
    if (opened == nullptr) return ERROR_INVALID_HANDLE;
    if ((opened->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (opened->hive == Hive::ClassesRoot) return ERROR_FILE_NOT_FOUND;

    registry::Document document;
    if (const LONG status = LoadDocument(document)) return status;
    // Returns before saving when the value is absent, so the file is not rewritten for nothing. A
    // null name means the default value.
    if (!document.DeleteValue(opened->path, valueName ? valueName : "")) return ERROR_FILE_NOT_FOUND;
    return SaveDocument(document);
}

LONG RegCloseKey(HKEY key) {
    if (key == &g_currentUser || key == &g_classesRoot) return ERROR_SUCCESS;  // the roots are never closed
    // Erasing the entry destroys the key object. A handle that is not listed, null included,
    // erases nothing and gives ERROR_INVALID_HANDLE.
    return OpenKeys().erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
