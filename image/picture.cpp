/*
 * Answers size questions about a bitmap from its header and fills the bitmap from a blank size,
 * another picture or an embedded resource. Nothing derived is cached: width, stride and colour
 * count are read from the header block at each call. The three filling methods prepare both new
 * blocks as locals and hand them to Install once the allocations have succeeded. CopyFrom and
 * LoadFromResource therefore leave the old picture alone on failure, while CreateBlank gives it up
 * at the start.
 */
#include "image/picture.h"

#include <algorithm>
#include <cstring>

#include "pixels/picture_limits.h"
#include "platform/resources/resource.h"

namespace {
constexpr std::size_t kCoreHeaderSize = sizeof(BITMAPCOREHEADER);
}

// Takes over both blocks without comparing them; HoldsAllRows is the test that the rows match the
// header.
void Picture::Install(HeapBlock info, HeapBlock bits) {
    m_pInfo = std::move(info);
    m_pBits = std::move(bits);
}

// ---- geometry ---------------------------------------------------------------------------------

int Picture::Width() const { return m_pInfo ? Header()->biWidth : 0; }

int Picture::Height() const { return m_pInfo ? Header()->biHeight : 0; }

int Picture::BitCount() const { return m_pInfo ? Header()->biBitCount : 0; }

DWORD Picture::GetColorCount() const { return m_pInfo ? GetColorCount(m_pInfo.get()) : 0; }

DWORD Picture::GetColorCount(const void* pHeader) {
    if (pHeader == nullptr) return 0;
    DWORD headerSize;
    std::memcpy(&headerSize, pHeader, sizeof(headerSize));
    const bool isCoreHeader = headerSize == kCoreHeaderSize;
    WORD bitCount;
    // The bit count follows the size, width, height and planes fields. These take 4+2+2+2 = 10
    // bytes in a core header and 4+4+4+2 = 14 in the larger one.
    std::memcpy(&bitCount, static_cast<const BYTE*>(pHeader) + (isCoreHeader ? 10 : 14), sizeof(bitCount));
    DWORD count = 0;
    switch (bitCount) {
        case 1: count = 2; break;
        case 4: count = 16; break;
        case 8: count = 256; break;
        default: count = 0; break;
    }
    // A core header has no biClrUsed, so its depth alone decides. Elsewhere a nonzero biClrUsed
    // replaces the depth's count and is not capped here: 8 bits with biClrUsed 16 gives 16, and 24
    // bits with 16 also gives 16. Callers that walk the table must bound it by ColorCapacity, as
    // CreateBlank does.
    if (!isCoreHeader) {
        const DWORD clrUsed = static_cast<const BITMAPINFOHEADER*>(pHeader)->biClrUsed;
        if (clrUsed != 0) count = clrUsed;
    }
    return count;
}

int Picture::BytesPerPixel(int depth) const {
    if (depth == 0) depth = BitCount();
    switch (depth) {
        case 8: return 1;
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

std::uint64_t Picture::StrideFor(std::int64_t width, int bitCount) {
    const bool dibDepth = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
                          bitCount == 32;
    // A negative width has to be turned away before the unsigned cast below would make it
    // enormous.
    if (width < 0 || !dibDepth) return 0;
    return pixels::RowStride(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(bitCount));
}

int Picture::BytesPerLine() const {
    if (!m_pInfo) return 0;
    return static_cast<int>(StrideFor(Header()->biWidth, Header()->biBitCount));
}

DWORD Picture::GetImageSize(int width, int height, int depth) {
    if (depth == 0) depth = kDefaultDepth;
    return static_cast<DWORD>(StrideFor(width, depth) * static_cast<std::uint64_t>(height));
}

DWORD Picture::FullTableSize(int bitCount) { return bitCount <= 8 ? (DWORD{1} << bitCount) : 0; }

bool Picture::HoldsAllRows() const {
    if (!m_pInfo) return false;
    const BITMAPINFOHEADER* header = Header();
    // A negative height marks rows stored top-down, and its absolute value is the row count. It is
    // widened to 64 bits before the sign is changed because the lowest 32-bit value has no
    // positive counterpart.
    const std::uint64_t rows = static_cast<std::uint64_t>(header->biHeight < 0 ? -std::int64_t{header->biHeight}
                                                                                : header->biHeight);
    return StrideFor(header->biWidth, header->biBitCount) * rows <= m_pBits.size();
}

// ---- filling ----------------------------------------------------------------------------------

bool Picture::CreateBlank(int width, int height, int depth) {
    // The old blocks are freed before the new ones are requested, so the two pictures need not fit
    // in memory together.
    m_pInfo.reset();
    m_pBits.reset();

    const DWORD tableSize = depth <= 8 ? (DWORD{1} << depth) : 0;
    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * std::size_t{tableSize});
    HeapBlock bits = HeapBlock::Allocate(GetImageSize(width, height, depth));
    if (!info || !bits) return false;

    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biSize = kHeaderSize;
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(depth);
    // compression, image size, resolutions and colour counts stay 0 (the block is zero-filled)
    Install(std::move(info), std::move(bits));

    // This has to follow Install, since both calls read the installed blocks. With biClrUsed 0 the
    // depth decides: 256 entries at 8 bits, and none above 8 bits, where the loop does not run.
    const DWORD colorCount = std::min<std::size_t>(GetColorCount(), ColorCapacity());
    RGBQUAD* colors = Colors();
    for (DWORD i = 0; i < colorCount; ++i) {
        const BYTE level = static_cast<BYTE>(i);
        colors[i] = RGBQUAD{level, level, level, 0};
    }
    return true;  // the pixel buffer is already all zero bytes
}

bool Picture::CopyFrom(const Picture& source) {
    // The blocks need no clearing because the copies below fill them completely. The source is
    // read in full before Install replaces anything, so a picture can also be copied onto itself.
    HeapBlock info = HeapBlock::AllocateUncleared(source.m_pInfo.size());
    HeapBlock bits = HeapBlock::AllocateUncleared(source.m_pBits.size());
    // A block that the source lacks is not a failure; one that it has must have been allocated
    // here.
    if ((source.m_pInfo && !info) || (source.m_pBits && !bits)) return false;
    if (info) std::memcpy(info.get(), source.m_pInfo.get(), info.size());
    if (bits) std::memcpy(bits.get(), source.m_pBits.get(), bits.size());
    Install(std::move(info), std::move(bits));
    return true;
}

bool Picture::LoadFromResource(UINT id) {
    if (id == 0) return false;
    const std::span<const unsigned char> resource = FindResourceBytes(ResourceType::Bitmap, static_cast<int>(id));
    if (resource.size() < kHeaderSize) return false;
    BITMAPINFOHEADER header;
    std::memcpy(&header, resource.data(), kHeaderSize);  // the embedded bytes need not be aligned

    const std::uint64_t n = GetColorCount(&header);
    // The table gets its depth's full size even when the resource stores fewer colours, and the
    // entries beyond the stored ones stay zero. For 8 bits with biClrUsed 16, n is 16 and r is
    // 256: 64 bytes of colours are copied into room for 1024.
    const std::uint64_t r = std::max<std::uint64_t>(n, FullTableSize(header.biBitCount));
    // A bitmap resource begins at its info header, without a file header. The offset uses n, the
    // stored count, not r: with 16 colours the pixels start at 40 + 64 = 104.
    const std::uint64_t bitsOffset = kHeaderSize + 4 * n;
    // The resource must really hold the table and the pixel bytes its header counts.
    if (bitsOffset + header.biSizeImage > resource.size()) return false;
    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * r);
    HeapBlock bits = HeapBlock::Allocate(header.biSizeImage);
    if (!info || !bits) return false;
    std::memcpy(info.get(), resource.data(), kHeaderSize + 4 * n);
    std::memcpy(bits.get(), resource.data() + bitsOffset, header.biSizeImage);
    Install(std::move(info), std::move(bits));
    return true;
}
