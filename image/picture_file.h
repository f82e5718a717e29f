#pragma once
// Pictures in the formats besides BMP, for the image: the file's bytes read whole (its size checked
// against the program's limit first), and its picture decoded by the format's library into a true-colour
// image laid out as a 24-bit BMP's, which is from then on a BMP picture like any other.
#include <optional>
#include <string>

#include "formats/picture_decoder.h"
#include "image/dib.h"
#include "platform/base/heap_block.h"

// The format the file's first bytes say it is; Unknown when it cannot be read or is none.
formats::Format PictureFileFormat(LPCSTR lpszPathName);

// A picture file's bytes, read into memory or mapped.
class PictureFileBytes {
public:
    PictureFileBytes() = default;
    explicit PictureFileBytes(HeapBlock read) : m_read(std::move(read)) {}
    PictureFileBytes(const BYTE* mapped, std::size_t size) : m_mapped(mapped), m_mappedSize(size) {}
    PictureFileBytes(PictureFileBytes&& other) noexcept;
    PictureFileBytes& operator=(PictureFileBytes&& other) noexcept;
    PictureFileBytes(const PictureFileBytes&) = delete;
    PictureFileBytes& operator=(const PictureFileBytes&) = delete;
    ~PictureFileBytes();

    const BYTE* get() const { return m_mapped != nullptr ? m_mapped : m_read.get(); }
    std::size_t size() const { return m_mapped != nullptr ? m_mappedSize : m_read.size(); }

private:
    HeapBlock m_read;
    const BYTE* m_mapped = nullptr;
    std::size_t m_mappedSize = 0;
};

// Read: the file's bytes copied into memory. Map: mapped, so that only what is decoded is ever read from
// the disk, and no memory is filled with a copy of the file; a file cut short by another program while it
// is mapped stops the process with SIGBUS, which the converter turns into its one-line failure (the
// window reads).
enum class PictureFileAccess { Read, Map };

// The whole file, when it is a regular file no larger than the program reads; nothing with the reason
// otherwise.
std::optional<PictureFileBytes> ReadPictureFile(LPCSTR lpszPathName, PictureError* error,
                                                PictureFileAccess access = PictureFileAccess::Read);

// Where transparent pixels of every picture read from now on are composited: black (the palette's entry
// 0) unless the converter's --background says otherwise.
void SetPictureBackground(pixels::Rgb background);
pixels::Rgb PictureBackground();

// The header of a 24-bit BI_RGB bottom-up picture of that size, whose rows take `bytes` bytes; empty when
// there is no memory for it.
HeapBlock TrueColourHeader(std::uint32_t width, std::uint32_t height, std::uint64_t bytes);

// `image` becomes the decoder's picture for the request (at its scale, cut to its region): 24 bits, BI_RGB,
// bottom-up. False with the reason, and the image as it was, when it cannot be decoded.
bool DecodeIntoImage(formats::PictureDecoder& decoder, const formats::DecodeRequest& request, CDIB& image,
                     PictureError* error);
