#pragma once
// The per-user registry: a tree of keys under HKEY_CURRENT_USER holding string values, kept in one
// REGEDIT4 text file. Keys are opened, created and read through the Windows-style calls below; key and
// value names compare without regard to ASCII case. The file is read afresh by every call, so a change
// made by another program is seen, and every change is written at once, atomically. The calls are made
// from the user-interface thread only.
//
// HKEY_CLASSES_ROOT, the file classes, is read-only and holds no file: its keys come from a
// ClassesRootSource (by default the desktop's own, see platform/shell/web_page_handler.h).
#include <optional>
#include <string>
#include <vector>

#include "platform/base/basic_types.h"

using HKEY = struct RegistryKey*;
using REGSAM = DWORD;

extern HKEY const HKEY_CURRENT_USER;
// The file classes: a key exists exactly when its source gives it a default value (the root itself
// has none, so it cannot be opened). Opening for writing, creating and changing values are refused.
extern HKEY const HKEY_CLASSES_ROOT;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_DISK_FULL = 112;
constexpr LONG ERROR_FILE_TOO_LARGE = 223;
constexpr LONG ERROR_MORE_DATA = 234;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Subkey paths are separated by backslashes; a null or empty path names `root` itself. A key that the
// file names only as the parent of a deeper key exists. The handle has the access asked for: reading
// values needs KEY_QUERY_VALUE, writing or deleting them KEY_SET_VALUE.
LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM samDesired, HKEY* result);

// Opens the key, creating it (and its missing parents) first when absent; the new key is written to the
// file before this returns. `disposition`, when given, says which of the two happened.
LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM samDesired,
                     void* security, HKEY* result, DWORD* disposition);

// Reads a value; a null or empty name is the key's default value. With a null `data` only the type and
// size are reported; ERROR_MORE_DATA (with the needed size in *cbData) when the buffer is too small. A
// string comes with its terminating 0.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData);

// Stores a string value (REG_SZ only): the text is `data` up to its first 0 within cbData bytes. Texts
// and names holding a line break cannot be kept in the file and are refused with ERROR_INVALID_PARAMETER.
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);

// Removes a value of any type; ERROR_FILE_NOT_FOUND when it is not there.
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);

LONG RegCloseKey(HKEY key);

// The default value of key\subKey (a null or empty subKey: the key itself) as text, with its terminating
// 0; *cbData is the room in `data` on the way in and the size in bytes, terminator included, on the way
// out. A key without a default value reads as the empty text. ERROR_MORE_DATA (nothing written, the
// needed size in *cbData) when `data` is too small; with a null `data` only the size is reported.
// ERROR_INVALID_DATA when the default value is not a string.
LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LONG* cbData);

// Where the registry file lives: $VARNHOLD_REGISTRY when set and not empty, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/varnhold-bmp-utility/registry.reg (a relative XDG_CONFIG_HOME is
// ignored, as the XDG rules say). Empty when no home folder can be found.
std::string RegistryFilePath();

// What was wrong with the registry file the last time it was read, for the user: the file, the reason
// ("it is a folder", "permission denied", "it is larger than the limit of 16 MiB", "it is not a REGEDIT4
// file ..."), and whether it was left unread (else what parses in it is read, as always). nullopt when
// the last read found nothing wrong; a missing or empty file is an empty registry, not a problem.
struct RegistryFileProblem {
    std::string path;
    std::string reason;
    bool unread = true;
    // One line for the user: "settings file PATH skipped: REASON", or for a file that was read
    // "settings file PATH: REASON; only what parses in it is read".
    std::string Message() const;
};
std::optional<RegistryFileProblem> LastRegistryFileProblem();

// ---- HKEY_CLASSES_ROOT -------------------------------------------------------------------------

// Where the keys of HKEY_CLASSES_ROOT come from.
class ClassesRootSource {
public:
    virtual ~ClassesRootSource() = default;
    // The default value of the key named by `keyPath` (the names below HKEY_CLASSES_ROOT, outermost
    // first, as the caller wrote them: compare them without regard to ASCII case); nullopt when there
    // is no such key.
    virtual std::optional<std::string> DefaultValue(const std::vector<std::string>& keyPath) = 0;
};

// Installs the source of HKEY_CLASSES_ROOT, not owned. The window system's start-up installs the
// desktop's own (platform/shell/web_page_handler.h); with none, or null, no class key exists.
void SetClassesRootSource(ClassesRootSource* source);
