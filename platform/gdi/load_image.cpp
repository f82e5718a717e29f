#include "platform/gdi/load_image.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/gdi/bmp_decoder.h"
#include "platform/gdi/object_table.h"

namespace {
// No file longer than this is read: even run-length data at two bytes a pixel fills the largest
// decoded buffer with half of it.
constexpr std::uintmax_t kMaxFileBytes = 2 * kMaxDecodedBytes;

std::string LocalPath(LPCSTR name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The bytes of a regular file as read from it.
struct FileBytes {
    std::unique_ptr<BYTE[]> data;
    std::size_t size = 0;
    std::span<const BYTE> Span() const { return {data.get(), size}; }
};

// The whole of a regular file, or nothing when it cannot be read or is too long. The buffer is not
// cleared first: every byte of it is read from the file.
std::optional<FileBytes> ReadWholeFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxFileBytes) return std::nullopt;
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    FileBytes bytes;
    bytes.size = static_cast<std::size_t>(size);
    bytes.data.reset(new (std::nothrow) BYTE[bytes.size ? bytes.size : 1]);
    if (!bytes.data) return std::nullopt;
    stream.read(reinterpret_cast<char*>(bytes.data.get()), static_cast<std::streamsize>(bytes.size));
    // A file that changed length since it was measured is not trusted.
    if (stream.gcount() != static_cast<std::streamsize>(bytes.size) || stream.peek() != std::ifstream::traits_type::eof())
        return std::nullopt;
    return bytes;
}
}  // namespace

HBITMAP LoadImageA(void* hInstance, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    if (hInstance != nullptr || name == nullptr || type != IMAGE_BITMAP || cx != 0 || cy != 0 ||
        fuLoad != (LR_LOADFROMFILE | LR_CREATEDIBSECTION))
        return nullptr;
    const std::optional<FileBytes> file = ReadWholeFile(LocalPath(name));
    if (!file) return nullptr;
    std::optional<DecodedBmp> decoded = DecodeBmp(file->Span());
    if (!decoded) return nullptr;

    auto section = std::make_unique<BitmapObject>();
    section->width = decoded->header.biWidth;
    section->height = decoded->header.biHeight;
    section->isDibSection = true;
    section->sectionHeader = decoded->header;
    section->sectionColors = std::move(decoded->colors);
    section->sectionBits = std::move(decoded->bits);
    return gdi_detail::Adopt(std::move(section));
}
