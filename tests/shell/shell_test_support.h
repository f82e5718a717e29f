#pragma once
// Temporary folders, environment overrides and the fakes of the shell and of HKEY_CLASSES_ROOT
// shared by the shell tests.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "tests/common/temp_folder.h"

namespace test {

namespace fs = std::filesystem;

// A shell script that can be run as a program.
inline void WriteScript(const fs::path& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

// Waits for a file that a detached program writes (it renames it into place when complete); nullopt
// when it has not come after a generous while. This only waits: it measures nothing.
inline std::optional<std::string> AwaitFile(const fs::path& path) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::error_code error;
        if (fs::exists(path, error)) return ReadFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The shell as a test wants it: answers set by the test, and every request kept.
class FakeShell final : public ShellBackend {
public:
    FakeShell() { SetShellBackend(this); }
    ~FakeShell() override { SetShellBackend(nullptr); }
    FakeShell(const FakeShell&) = delete;
    FakeShell& operator=(const FakeShell&) = delete;

    INT_PTR OpenDocument(const std::string& file, int nShowCmd) override {
        opened.push_back(file);
        openShowCommands.push_back(nShowCmd);
        return openAnswer;
    }
    UINT StartCommandLine(const std::string& commandLine, int nShowCmd) override {
        started.push_back(commandLine);
        startShowCommands.push_back(nShowCmd);
        return startAnswer;
    }

    INT_PTR openAnswer = SE_ERR_NOASSOC;
    UINT startAnswer = kWinExecStarted;
    std::vector<std::string> opened;
    std::vector<int> openShowCommands;
    std::vector<std::string> started;
    std::vector<int> startShowCommands;
};

// HKEY_CLASSES_ROOT with the keys a test gives it ("htmlfile\\shell\\open\\command"), names compared
// without case; counts how often it was asked.
class FakeClassesRoot final : public ClassesRootSource {
public:
    FakeClassesRoot() { SetClassesRootSource(this); }
    ~FakeClassesRoot() override { SetClassesRootSource(nullptr); }
    FakeClassesRoot(const FakeClassesRoot&) = delete;
    FakeClassesRoot& operator=(const FakeClassesRoot&) = delete;

    void Add(const std::string& path, const std::string& defaultValue) { m_keys[Folded(path)] = defaultValue; }

    std::optional<std::string> DefaultValue(const std::vector<std::string>& keyPath) override {
        ++reads;
        std::string path;
        for (const std::string& name : keyPath) path += (path.empty() ? "" : "\\") + name;
        const auto it = m_keys.find(Folded(path));
        if (it == m_keys.end()) return std::nullopt;
        return it->second;
    }

    int reads = 0;

private:
    static std::string Folded(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    std::map<std::string, std::string> m_keys;
};

}  // namespace test
