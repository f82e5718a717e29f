#pragma once
// Reading a Wine registry file (user.reg, system.reg) the way the wineserver loads it: the header line,
// key sections with optional timestamps, escaped names and values, later values replacing earlier ones.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnhold::wine {

// Larger registry files are refused before anything is read.
constexpr std::uintmax_t kMaxRegistryFileBytes = 64u * 1024 * 1024;

enum class RegistryValueType {
  None,          // malformed data, or hex(0)
  String,        // "..." and str:"..."
  ExpandString,  // str(2):"..." (still holding its %VARIABLES%)
  MultiString,   // str(7):"..."
  Dword,
  Binary,        // hex:... and every other hex(N):...
};

struct RegistryValue {
  std::string name;  // UTF-8, as first spelled in the file; empty for the default value (@)
  RegistryValueType type = RegistryValueType::None;
  std::string text;                 // String and ExpandString, up to the first NUL
  std::vector<std::string> texts;   // MultiString
  std::uint32_t number = 0;         // Dword
  std::vector<std::uint8_t> bytes;  // Binary
  unsigned hexType = 0;             // N of hex(N):, 3 for hex:
};

struct RegistryKey {
  std::string path;  // UTF-8 components joined by '\', as first spelled in the file
  std::vector<RegistryValue> values;

  // The value named `name` (case-insensitive), or nullptr.
  const RegistryValue* FindValue(std::string_view name) const;
};

struct RegistryFile {
  std::vector<RegistryKey> keys;  // each section once, in order of first appearance
  std::vector<std::string> warnings;  // lines skipped, with their line numbers

  // The key at `path` (components separated by '\', case-insensitive), or nullptr when the file gives
  // it no section (a key that exists only as the parent of another has none).
  const RegistryKey* FindKey(std::string_view path) const;
};

struct RegistryParseResult {
  std::optional<RegistryFile> file;  // empty when the whole file is refused
  std::string error;                 // why it was refused
};

RegistryParseResult ParseUserReg(std::string_view text);

// Reads and parses the file at `path`, refusing one larger than kMaxRegistryFileBytes before reading.
RegistryParseResult ReadUserReg(const std::filesystem::path& path);

// True when the file at `path` starts with Wine's registry header line.
bool HasRegistryHeader(const std::filesystem::path& path);

// The text of a string written between `delimiter`s starting at text[pos] (just after the opening one),
// unescaped as Wine does; pos is left after the closing delimiter. Empty when it never closes.
std::optional<std::string> UnescapeRegistryString(std::string_view text, size_t& pos, char delimiter);

}  // namespace varnhold::wine
