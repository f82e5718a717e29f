/*
 * Reads, stores and deletes single text values in the registry under HKEY_CURRENT_USER. The read,
 * store and delete functions take a section key path, which ProfileSectionKeyPath can build, and
 * open that key for the one call only. Failures come back as an empty optional or false.
 * Separately, a problem with the registry file is handed out once per process.
 */
#include "platform/registry/profile_values.h"

#include <atomic>
#include <cstring>

namespace {

// A closed key whatever way the caller leaves.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (m_key != nullptr) RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    // Call it once per object: a second key written here would replace the first, which would then
    // stay open.
    HKEY* Receive() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// A read that keeps up with another program changing the value between the size query and the read.
std::optional<std::string> ReadStringValue(HKEY key, const std::string& entry) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD size = 0;
        // With no buffer, the call gives only type and size; a value that is not REG_SZ counts as
        // absent.
        if (RegQueryValueExA(key, entry.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
            return std::nullopt;
        std::string text(size, '\0');
        const LONG status =
            RegQueryValueExA(key, entry.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
        // The value grew after the size query, so ask for its size again; after four such rounds
        // the read gives up.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
        text.resize(size);
        text.resize(std::strlen(text.c_str()));  // up to the terminating 0
        return text;
    }
    return std::nullopt;
}

}  // namespace

std::string ProfileSectionKeyPath(std::string_view root, std::string_view profile, std::string_view section) {
    std::string path = "Software\\";
    path.append(root).append("\\").append(profile).append("\\").append(section);
    return path;
}

std::optional<std::string> ReadProfileValue(const std::string& sectionKey, const std::string& entry) {
    OpenKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, sectionKey.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return std::nullopt;
    return ReadStringValue(key.Get(), entry);
}

bool StoreProfileValue(const std::string& sectionKey, const std::string& entry, std::string_view text) {
    OpenKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, sectionKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        key.Receive(), nullptr) != ERROR_SUCCESS)
        return false;
    // The view need not end in a 0, so a copy supplies one; "abc" is stored as 4 bytes.
    const std::string terminated(text);
    return RegSetValueExA(key.Get(), entry.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(terminated.c_str()),
                          static_cast<DWORD>(terminated.size() + 1)) == ERROR_SUCCESS;
}

bool DeleteProfileValue(const std::string& sectionKey, const std::string& entry) {
    OpenKey key;
    LONG status = RegOpenKeyExA(HKEY_CURRENT_USER, sectionKey.c_str(), 0, KEY_WRITE, key.Receive());
    if (status == ERROR_SUCCESS) status = RegDeleteValueA(key.Get(), entry.c_str());
    // When the section is not there, neither is the entry, as asked.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::optional<RegistryFileProblem> RegistryFileProblemToSayOnce() {
    static std::atomic<bool> said{false};
    if (said.load()) return std::nullopt;
    std::optional<RegistryFileProblem> problem = LastRegistryFileProblem();
    // No problem yet leaves the flag unset, so a later one can still be told; the exchange lets
    // just one of several threads return it.
    if (!problem || said.exchange(true)) return std::nullopt;
    return problem;
}
