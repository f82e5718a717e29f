#pragma once
// Builds small BMP files byte by byte for the reading and writing tests, and reads files back.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/bitmap_structs.h"
#include "platform/framework/message_box.h"

namespace test {

template <typename T>
void Put(std::vector<BYTE>& bytes, std::size_t offset, T value) {
    if (bytes.size() < offset + sizeof(T)) bytes.resize(offset + sizeof(T));
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

template <typename T>
T Get(const std::vector<BYTE>& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// A Windows BMP with a 40-byte header: `colors` table entries, then the pixel rows at bfOffBits.
struct BmpFile {
    LONG width = 4;
    LONG height = 2;
    WORD bitCount = 8;
    DWORD compression = BI_RGB;
    DWORD clrUsed = 0;
    DWORD sizeImage = 0;
    DWORD headerSize = 40;
    std::size_t colors = 256;   // entries really written
    std::size_t gap = 0;        // bytes between the table and the pixels
    std::vector<BYTE> pixels;   // written as given; empty: stride x height bytes of value (row + column)
    long sizeAdjust = 0;        // added to bfSize

    std::vector<BYTE> Bytes() const {
        std::vector<BYTE> out;
        const std::size_t tableOffset = 14 + 40;
        const std::size_t bitsOffset = tableOffset + 4 * colors + gap;
        std::vector<BYTE> rows = pixels;
        if (rows.empty()) {
            const std::size_t stride = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
            rows.resize(stride * static_cast<std::size_t>(height < 0 ? -height : height));
            for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<BYTE>(i * 7 + 1);
        }
        Put<WORD>(out, 0, kBitmapFileType);
        Put<DWORD>(out, 2, static_cast<DWORD>(bitsOffset + rows.size() + sizeAdjust));
        Put<DWORD>(out, 10, static_cast<DWORD>(bitsOffset));
        Put<DWORD>(out, 14, headerSize);
        Put<LONG>(out, 18, width);
        Put<LONG>(out, 22, height);
        Put<WORD>(out, 26, 1);
        Put<WORD>(out, 28, bitCount);
        Put<DWORD>(out, 30, compression);
        Put<DWORD>(out, 34, sizeImage);
        Put<DWORD>(out, 46, clrUsed);
        for (std::size_t i = 0; i < colors; ++i)
            Put<DWORD>(out, tableOffset + 4 * i, static_cast<DWORD>(0x00010203u * (i + 1) & 0x00FFFFFF));
        out.resize(bitsOffset);
        out.insert(out.end(), rows.begin(), rows.end());
        return out;
    }
};

// An OS/2 file with a 12-byte core header and a table of 3-byte entries.
inline std::vector<BYTE> CoreFile(WORD width, WORD height, WORD bitCount, std::size_t colors,
                                  std::size_t pixelBytes) {
    std::vector<BYTE> out;
    const std::size_t bitsOffset = 14 + 12 + 3 * colors;
    Put<WORD>(out, 0, kBitmapFileType);
    Put<DWORD>(out, 2, static_cast<DWORD>(bitsOffset + pixelBytes));
    Put<DWORD>(out, 10, static_cast<DWORD>(bitsOffset));
    Put<DWORD>(out, 14, 12);
    Put<WORD>(out, 18, width);
    Put<WORD>(out, 20, height);
    Put<WORD>(out, 22, 1);
    Put<WORD>(out, 24, bitCount);
    for (std::size_t i = 0; i < colors; ++i) {
        out.push_back(static_cast<BYTE>(i));        // blue
        out.push_back(static_cast<BYTE>(255 - i));  // green
        out.push_back(static_cast<BYTE>(i / 2));    // red
    }
    for (std::size_t i = 0; i < pixelBytes; ++i) out.push_back(static_cast<BYTE>(i));
    return out;
}

// A folder of its own for one test, removed afterwards.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        char pattern[] = "/tmp/varnhold-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }
    std::string Write(const std::string& name, const std::vector<BYTE>& bytes) const {
        std::ofstream(File(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
        return File(name);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
        return names;
    }
};

inline std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Collects what the program would show in message boxes.
struct CapturedMessages : MessageBoxPresenter {
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    std::vector<UINT> types;
    std::vector<int> answers;  // given in turn (IDYES, IDNO, ...); IDOK once they run out
    CapturedMessages() { SetMessageBoxPresenter(this); }
    ~CapturedMessages() override { SetMessageBoxPresenter(nullptr); }
    int Show(const CString& text, const CString& caption, UINT type) override {
        texts.push_back(text.str());
        captions.push_back(caption.str());
        types.push_back(type);
        if (answers.empty()) return IDOK;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

}  // namespace test
