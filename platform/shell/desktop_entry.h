#pragma once
// The freedesktop key files the desktop keeps its programs in (desktop entries, mimeapps.list), and
// the command line of a desktop entry's Exec value in the form the registry's open commands have.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Larger files are not the desktop's small text files and are not read.
constexpr std::size_t kMaxKeyFileBytes = 1 << 20;

// The bytes of a key file; nullopt when it cannot be read or is larger than kMaxKeyFileBytes.
std::optional<std::string> ReadKeyFile(const std::string& path);

// The value of `key` in the group `group` ("Desktop Entry"), as written in the file (escapes are not
// resolved); the first one when the file repeats it. Names are compared exactly.
std::optional<std::string> KeyFileValue(std::string_view text, std::string_view group, std::string_view key);

// The command line for an Exec value: its words with their quoting as the command-line quoting
// (SplitCommandLine gives the words the entry means); %u, %U, %f and %F become the placeholder "%1"
// (with its quotes), %% a percent sign, and every other field code is removed. nullopt when the value
// is not a usable command: no program, an unclosed quote, or a word holding a double quote, which a
// command line cannot carry.
std::optional<std::string> CommandFromExecLine(std::string_view exec);

}  // namespace shell
