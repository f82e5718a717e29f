#pragma once
// Temporary folders and files, environment overrides and registry helpers shared by the registry tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/common/temp_folder.h"

namespace test {

namespace fs = std::filesystem;

inline std::vector<std::string> FolderListing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of a file that are not blank, without their line endings.
inline std::vector<std::string> NonBlankLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// A test whose registry is a file `registry.reg` in a fresh folder.
class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() : m_file(m_folder.path() / "registry.reg"), m_env("VARNHOLD_REGISTRY", m_file.c_str()) {}

    const fs::path& file() const { return m_file; }
    const fs::path& folder() const { return m_folder.path(); }

private:
    TempFolder m_folder;
    fs::path m_file;
    ScopedEnv m_env;
};

// Opens a key under HKEY_CURRENT_USER for the life of the object.
class OpenedKey {
public:
    explicit OpenedKey(LPCSTR path, REGSAM access = KEY_READ) {
        status = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, access, &key);
    }
    ~OpenedKey() {
        if (key) RegCloseKey(key);
    }
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;

    LONG status = ERROR_SUCCESS;
    HKEY key = nullptr;
};

// A string value as a reader of the key sees it: nullopt when the key cannot be opened, the value is
// absent or it is not a string.
inline std::optional<std::string> ReadString(LPCSTR keyPath, LPCSTR valueName) {
    OpenedKey opened(keyPath);
    if (opened.status != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(opened.key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    std::string text(size, '\0');
    if (RegQueryValueExA(opened.key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    if (text.empty() || text.back() != '\0') return std::nullopt;  // a string comes with its 0
    text.pop_back();
    return text;
}

// Creates the key and stores the string; the status of whichever step failed.
inline LONG WriteString(LPCSTR keyPath, LPCSTR valueName, const std::string& text) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                  nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return status;
}

enum class Privileges { Kept, Dropped };

// Runs `body` in a child process and returns what the body returned (0 to 255), or -1 when the child
// did not end normally, so that the body may change process limits without affecting the test. With
// Privileges::Dropped the child cannot bypass file permissions: a superuser test run drops to the
// unprivileged user "nobody" there.
inline int RunInChild(Privileges privileges, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (privileges == Privileges::Dropped && ::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(254);
        }
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Lets an unprivileged child of RunInChild reach the test's folder.
inline void OpenToEveryone(const fs::path& path) {
    fs::permissions(path, fs::perms::all, fs::perm_options::replace);
}

}  // namespace test
