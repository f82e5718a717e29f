/*
 * Parses Wine's text registry files into keys and values, tolerating bad lines with a warning and
 * refusing only files that are too large, lack the header or name an unknown architecture.
 * ReadUserReg loads the file and ParseUserReg hands the text to a fresh RegistryParser, which goes
 * line by line and files each value under the key opened last. Names are compared case-folded
 * throughout, and strings go through UTF-16 on their way to UTF-8. HasRegistryHeader is the cheap
 * test that reads just the first bytes.
 */
#include "wine/user_reg.h"

#include <fstream>
#include <map>
#include <system_error>

#include "wine/wine_text.h"

namespace varnhold::wine {
namespace {

constexpr std::string_view kHeaderLine = "WINE REGISTRY Version 2";

// -1 marks a character that is no hex digit; callers test for it before using the value.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Wine works in UTF-16: \x escapes give code units, so surrogate pairs are joined only afterwards.
std::string Utf16ToUtf8(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra ++i
    // skips the second half. A surrogate without its partner goes on unchanged.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// The reverse of the joining above: 0x1F600 less 0x10000 is 0xF600, which splits into D83D and
// DE00.
void AppendCodePointAsUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

// Splits at '\n', dropping one '\r' before it, as Wine's line reader does.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The lines are views into the text, so the text has to outlive them. A final '\n' adds no empty
  // line after it.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Returns line.size() when only blanks remain, so callers compare with the size before they index.
size_t SkipBlanks(std::string_view line, size_t pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  return pos;
}

std::string JoinedComponents(const std::vector<std::string>& components) {
  std::string joined;
  for (const std::string& component : components) {
    if (!joined.empty()) joined += '\\';
    joined += component;
  }
  return joined;
}

// Key path components, without the empty ones a doubled or trailing '\' leaves.
std::vector<std::string> KeyPathComponents(std::string_view path) {
  std::vector<std::string> components;
  size_t start = 0;
  // Runs up to and including path.size(); the last component ends there, and an empty one is
  // dropped by the test below. "Software\\Wine\" with its doubled and trailing backslashes gives
  // Software and Wine.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// Holds the state carried from line to line: the key now open and the indexes that find earlier
// keys and values again. Parse moves the finished file out, so an object serves for one text.
class RegistryParser {
 public:
  RegistryParseResult Parse(std::string_view text) {
    RegistryParseResult result;
    // On every refusal result.file stays empty, which is how callers recognise one.
    if (text.size() > kMaxRegistryFileBytes) {
      result.error = "the file is larger than " + std::to_string(kMaxRegistryFileBytes >> 20) + " MiB";
      return result;
    }
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.empty() || lines[0] != kHeaderLine) {
      result.error = "the first line is not \"WINE REGISTRY Version 2\"";
      return result;
    }
    for (size_t index = 1; index < lines.size(); ++index) {
      // Warnings count lines from 1, the index from 0.
      lineNumber_ = index + 1;
      std::string_view line = lines[index];
      line.remove_prefix(SkipBlanks(line, 0));
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        ParseKeyLine(line);
      } else if (line[0] == '"' || line[0] == '@') {
        // index goes in by reference, because hex data can use up the following lines and the loop
        // must resume after them.
        ParseValueLine(line, lines, index);
      } else if (line[0] == '#') {
        if (!ParseOption(line, result.error)) return result;
      } else {
        Warn("unrecognized input");
      }
    }
    result.file = std::move(file_);
    return result;
  }

 private:
  // Notes the problem and lets parsing go on; nothing recorded here makes the file refused.
  void Warn(const std::string& what) { file_.warnings.push_back("line " + std::to_string(lineNumber_) + ": " + what); }

  bool ParseOption(std::string_view line, std::string& error) {
    // Before the first key, #arch= names the prefix's architecture, and Wine refuses any it does not know;
    // after a key, #time=, #class= and #link describe that key and change nothing read here.
    if (sawKey_ || line.substr(0, 6) != "#arch=") return true;
    const std::string_view arch = line.substr(6);
    if (arch == "win32" || arch == "win64") return true;
    error = "unknown architecture \"" + std::string(arch) + "\"";
    return false;
  }

  void ParseKeyLine(std::string_view line) {
    // Set before the path is read, so even a malformed key line ends the part where #arch= counts.
    sawKey_ = true;
    size_t pos = 1;
    // Starts after the '[' and stops at the first unescaped ']'; whatever follows on the line is
    // ignored.
    std::optional<std::string> path = UnescapeRegistryString(line, pos, ']');
    if (!path) {
      Warn("malformed key");
      // Otherwise the values below the broken line would land in the key before it. With no key
      // open, each of them gets a warning instead.
      currentKey_ = nullptr;
      return;
    }
    const std::string joined = JoinedComponents(KeyPathComponents(*path));
    const std::u32string folded = FoldedName(joined);
    // A key that appears again is reopened, not duplicated: its values are merged into the first,
    // which keeps its original spelling.
    auto found = keyIndex_.find(folded);
    if (found == keyIndex_.end()) {
      found = keyIndex_.emplace(folded, file_.keys.size()).first;
      file_.keys.push_back(RegistryKey{joined, {}});
      valueIndex_.emplace_back();
    }
    // Taken afresh on each key line, because the push_back above may move both vectors and leave
    // older pointers dangling.
    currentKey_ = &file_.keys[found->second];
    currentValueIndex_ = &valueIndex_[found->second];
  }

  void ParseValueLine(std::string_view line, const std::vector<std::string_view>& lines, size_t& index) {
    if (!currentKey_) {
      Warn("value without key");
      return;
    }
    size_t pos = 0;
    std::string name;
    // '@' is the key's default value, stored under the empty name.
    if (line[0] == '@') {
      pos = 1;
    } else {
      pos = 1;
      std::optional<std::string> parsed = UnescapeRegistryString(line, pos, '"');
      if (!parsed) {
        Warn("malformed value name");
        return;
      }
      name = std::move(*parsed);
    }
    pos = SkipBlanks(line, pos);
    if (pos >= line.size() || line[pos] != '=') {
      Warn("malformed value name");
      return;
    }
    pos = SkipBlanks(line, pos + 1);

    // Wine finds or makes the value before reading its data, so malformed data still replaces what an
    // earlier line gave it, with nothing.
    RegistryValue& value = FindOrAddValue(name);
    const std::string keptName = value.name;
    value = RegistryValue{};
    value.name = keptName;
    // A failure can come after some bytes were already stored, hence the second reset, which
    // leaves the name with no data.
    if (!ParseData(line.substr(pos), value, lines, index)) {
      value = RegistryValue{};
      value.name = keptName;
      Warn("malformed value \"" + keptName + "\"");
    }
  }

  // Needs an open key. A name that differs only in case finds the existing value, which keeps its
  // first spelling and its place.
  RegistryValue& FindOrAddValue(const std::string& name) {
    const std::u32string folded = FoldedName(name);
    auto found = currentValueIndex_->find(folded);
    if (found == currentValueIndex_->end()) {
      found = currentValueIndex_->emplace(folded, currentKey_->values.size()).first;
      RegistryValue added;
      added.name = name;
      currentKey_->values.push_back(std::move(added));
    }
    return currentKey_->values[found->second];
  }

  // Expects the opening quote at the front. Text after the closing quote is ignored, and value is
  // touched only once the string has been read in full.
  static bool ParseStringData(std::string_view data, RegistryValue& value, RegistryValueType type) {
    if (data.empty() || data[0] != '"') return false;
    size_t pos = 1;
    std::optional<std::string> text = UnescapeRegistryString(data, pos, '"');
    if (!text) return false;  // strings never continue on the next line
    value.type = type;
    // The list is one string with NULs between its items: "a\0b\0" gives a and b.
    if (type == RegistryValueType::MultiString) {
      size_t start = 0;
      while (start < text->size()) {
        size_t end = text->find('\0', start);
        if (end == std::string::npos) end = text->size();
        if (end == start) break;  // the empty string ends the list
        value.texts.push_back(text->substr(start, end - start));
        start = end + 1;
      }
    } else {
      // A plain string ends at its first NUL; without one find gives npos and the whole text is
      // taken.
      value.text = text->substr(0, text->find('\0'));
    }
    return true;
  }

  // The prefix before the data decides the type, and a bare quote means a string. An unknown
  // prefix returns false, which the caller turns into an empty value and a warning.
  bool ParseData(std::string_view data, RegistryValue& value, const std::vector<std::string_view>& lines,
                 size_t& index) {
    if (data.substr(0, 1) == "\"") return ParseStringData(data, value, RegistryValueType::String);
    if (data.substr(0, 4) == "str:") return ParseStringData(data.substr(4), value, RegistryValueType::String);
    if (data.substr(0, 7) == "str(2):") return ParseStringData(data.substr(7), value, RegistryValueType::ExpandString);
    if (data.substr(0, 7) == "str(7):") return ParseStringData(data.substr(7), value, RegistryValueType::MultiString);
    if (data.substr(0, 6) == "dword:") {
      data.remove_prefix(6);
      std::uint64_t number = 0;
      size_t digits = 0;
      // Stops at eight digits, so the number fits 32 bits, and ignores what follows them:
      // "0000001f" gives 31.
      while (digits < data.size() && HexDigitValue(data[digits]) >= 0 && digits < 8) {
        number = number * 16 + HexDigitValue(data[digits]);
        ++digits;
      }
      if (digits == 0) return false;
      value.type = RegistryValueType::Dword;
      value.number = static_cast<std::uint32_t>(number);
      return true;
    }
    if (data.substr(0, 3) == "hex") {
      data.remove_prefix(3);
      // Plain "hex:" is registry type 3, binary; "hex(7):" names its type in hex digits.
      unsigned hexType = 3;
      if (!data.empty() && data[0] == '(') {
        size_t close = data.find(')');
        // Refuses a missing ')', empty brackets and more than eight digits, which would not fit 32
        // bits.
        if (close == std::string_view::npos || close == 1 || close > 9) return false;
        hexType = 0;
        for (size_t k = 1; k < close; ++k) {
          const int digit = HexDigitValue(data[k]);
          if (digit < 0) return false;
          hexType = hexType * 16 + digit;
        }
        data.remove_prefix(close + 1);
      }
      if (data.empty() || data[0] != ':') return false;
      data.remove_prefix(1);
      if (!ParseHexBytes(data, value.bytes, lines, index)) return false;
      value.hexType = hexType;
      // Data of a string type written as hex is kept as raw bytes with its number in hexType; it
      // is not decoded into text.
      value.type = hexType == 0 ? RegistryValueType::None : RegistryValueType::Binary;
      return true;
    }
    return false;
  }

  // "aa,bb,\" continues on the next line, the only data that may.
  bool ParseHexBytes(std::string_view data, std::vector<std::uint8_t>& bytes,
                     const std::vector<std::string_view>& lines, size_t& index) {
    // One round per line. "01,02,\" followed by "  03" gives the bytes 1, 2 and 3, the indent
    // being skipped at the start of the second round.
    for (;;) {
      size_t pos = SkipBlanks(data, 0);
      while (pos < data.size()) {
        // A backslash continues the data only when nothing but blanks follows it; anywhere else it
        // fails the digit test below.
        if (data[pos] == '\\' && SkipBlanks(data, pos + 1) == data.size()) break;
        // Two digits are required for every byte, so "1,02" is malformed.
        if (pos + 1 >= data.size() || HexDigitValue(data[pos]) < 0 || HexDigitValue(data[pos + 1]) < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(HexDigitValue(data[pos]) * 16 + HexDigitValue(data[pos + 1])));
        pos = SkipBlanks(data, pos + 2);
        if (pos < data.size() && data[pos] == ',') pos = SkipBlanks(data, pos + 1);
        else if (pos < data.size() && data[pos] != '\\') return false;
      }
      // The line ended without a backslash, so the data is complete; a comma at its end is
      // accepted.
      if (pos >= data.size()) return true;
      // A continuation promised on the last line of the file makes the value malformed.
      if (index + 1 >= lines.size()) return false;
      // Moves the caller's index as well, so the line is not parsed again by itself, and a later
      // warning names the line where the data went wrong.
      data = lines[++index];
      lineNumber_ = index + 1;
    }
  }

  RegistryFile file_;
  // Folded key path to its position in file_.keys; positions stay right when the vector grows,
  // unlike pointers.
  std::map<std::u32string, size_t> keyIndex_;
  // Runs parallel to file_.keys, one map per key from folded value name to position, so both must
  // grow together.
  std::vector<std::map<std::u32string, size_t>> valueIndex_;
  RegistryKey* currentKey_ = nullptr;
  std::map<std::u32string, size_t>* currentValueIndex_ = nullptr;
  bool sawKey_ = false;
  size_t lineNumber_ = 0;
};

}  // namespace

// The last match wins. The result points into values and holds only as long as that vector is
// unchanged; nullptr means no such name.
const RegistryValue* RegistryKey::FindValue(std::string_view name) const {
  const std::u32string folded = FoldedName(name);
  const RegistryValue* found = nullptr;
  for (const RegistryValue& value : values)
    if (FoldedName(value.name) == folded) found = &value;
  return found;
}

// The path is put in the form the parser stores, so doubled or trailing backslashes and letter
// case make no difference. The pointer belongs to this file object.
const RegistryKey* RegistryFile::FindKey(std::string_view path) const {
  const std::u32string folded = FoldedName(JoinedComponents(KeyPathComponents(path)));
  for (const RegistryKey& key : keys)
    if (FoldedName(key.path) == folded) return &key;
  return nullptr;
}

// Reads from pos to the first unescaped delimiter and leaves pos just after it; callers pass pos
// already beyond the opening character. Text that ends before the delimiter gives nullopt. Testing
// single bytes for it is sound, since the bytes of a multi-byte UTF-8 character are all 0x80 or
// above.
std::optional<std::string> UnescapeRegistryString(std::string_view text, size_t& pos, char delimiter) {
  std::u16string units;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == delimiter) {
      ++pos;
      return Utf16ToUtf8(units);
    }
    if (c == '\\') {
      if (++pos >= text.size()) return std::nullopt;
      const char escaped = text[pos++];
      switch (escaped) {
        case 'a': units += u'\a'; break;
        case 'b': units += u'\b'; break;
        case 'e': units += u'\x1b'; break;
        case 'f': units += u'\f'; break;
        case 'n': units += u'\n'; break;
        case 'r': units += u'\r'; break;
        case 't': units += u'\t'; break;
        case 'v': units += u'\v'; break;
        case 'x': {
          // One to four hex digits, greedily; none leaves a plain 'x'.
          unsigned unit = 0;
          size_t digits = 0;
          // Greedy reading means "\x41b" is the single unit 0x41B, not 'A' and 'b'; writing
          // "\x0041b" keeps them apart.
          while (digits < 4 && pos < text.size() && HexDigitValue(text[pos]) >= 0) {
            unit = unit * 16 + HexDigitValue(text[pos++]);
            ++digits;
          }
          units += digits ? static_cast<char16_t>(unit) : u'x';
          break;
        }
        default:
          // Up to three octal digits: "\101" is 64 + 0 + 1 = 65, the letter A.
          if (escaped >= '0' && escaped <= '7') {
            unsigned unit = escaped - '0';
            for (int digits = 1; digits < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++digits)
              unit = unit * 8 + (text[pos++] - '0');
            units += static_cast<char16_t>(unit);
          } else {
            // Any other escaped byte stands for itself (\\, \", \[, \]), decoded like an unescaped one.
            --pos;
            // pos is back on the escaped byte, which may be the first of a multi-byte character
            // and has to be decoded together with the rest.
            goto plain;
          }
      }
      continue;
    }
  plain: {
    // One character, UTF-8 decoded; invalid bytes are dropped as Wine drops them.
    size_t length = 1;
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The first byte tells how many bytes the character should have; the next line cuts that to
    // what the text still holds.
    if (lead >= 0x80) length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    length = std::min(length, text.size() - pos);
    const std::u32string decoded = DecodeUtf8Lenient(text.substr(pos, length));
    // Accepts the bytes only when they decode to exactly one character. On failure a single byte
    // is skipped, so a valid character right after a stray byte is still read.
    if (!decoded.empty() && decoded.size() == 1 && !(decoded[0] >= 0xDC80 && decoded[0] <= 0xDCFF && lead >= 0x80)) {
      AppendCodePointAsUtf16(units, decoded[0]);
      pos += length;
    } else {
      ++pos;  // an invalid byte
    }
  }
  }
  return std::nullopt;
}

// Checks the size before allocating the buffer for it. A problem with the file itself comes back
// as an error that names the path.
RegistryParseResult ReadUserReg(const std::filesystem::path& path) {
  RegistryParseResult result;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    result.error = "cannot read " + path.string() + ": " + error.message();
    return result;
  }
  if (size > kMaxRegistryFileBytes) {
    result.error = path.string() + " is larger than " + std::to_string(kMaxRegistryFileBytes >> 20) + " MiB";
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  // The file may shrink while Wine rewrites it in place: keep only what was really read.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reaching the end early also sets the fail state, so eof() separates a shorter file, which is
  // fine, from a failed open or read.
  if (!in && !in.eof()) {
    result.error = "cannot read " + path.string();
    return result;
  }
  text.resize(static_cast<size_t>(in.gcount()));
  return ParseUserReg(text);
}

// Reads two bytes beyond the 23 of the header, enough to see the line end: "Version 21" is refused
// although it begins alike. A file that cannot be opened yields no bytes and gives false.
bool HasRegistryHeader(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string first(kHeaderLine.size() + 2, '\0');
  in.read(first.data(), static_cast<std::streamsize>(first.size()));
  first.resize(static_cast<size_t>(in.gcount()));
  if (first.substr(0, kHeaderLine.size()) != kHeaderLine) return false;
  const std::string_view rest = std::string_view(first).substr(kHeaderLine.size());
  return rest.empty() || rest[0] == '\n' || rest.substr(0, 2) == "\r\n";
}

RegistryParseResult ParseUserReg(std::string_view text) { return RegistryParser().Parse(text); }

}  // namespace varnhold::wine
