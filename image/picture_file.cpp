#include "image/picture_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "image/picture_bmp_file.h"
#include "os/file.h"
#include "pixels/picture_limits.h"
#include "platform/base/native_path.h"
#include "platform/base/parallel_parts.h"

using pixels::kMaxPictureFileBytes;
using pixels::kMaxPixelBytes;

namespace {

pixels::Rgb g_background{0, 0, 0};
std::atomic<PictureFileReadSeam> g_readSeam{nullptr};

// A file is read in stretches, each as long as what has been read so far (the first this long), and
// after each what has been read is looked at for the end of the picture's own data: what lies past
// it is read at most once over. A long stretch is read in parts of this size on several threads at
// once (most of the time of a large read goes into the system providing fresh pages and copying into
// them, which spreads over the cores).
constexpr std::size_t kReadPart = std::size_t{4} << 20;
constexpr std::size_t kMostReadingThreads = 16;
// The first bytes of a file, which the formats' detection looks at.
constexpr std::uint64_t kDetectedHead = 64;

// How reading a stretch of the file ended: every byte read, the file ending first, or an error.
struct ReadEnd {
    bool cutShort = false;
    std::error_code error;
};

ReadEnd ReadAt(const os::File& file, BYTE* into, std::size_t size, std::uint64_t offset) {
    const os::ReadResult read = file.ReadAt(offset, {into, size});
    if (read.error) return {false, read.error};
    return {read.bytes < size, {}};
}

std::uint32_t BigEndian32(const BYTE* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Where the picture's own data ends in a JPEG, PNG or WebP file, told from the bytes read so far: its
// decoder reads nothing after it (a JPEG's first EOI marker outside its segments, as libjpeg finds it;
// a PNG's IEND chunk; the size a WebP's RIFF header gives), so whatever a file holds past that
// (another program's trailer, padding, a hole of gigabytes) is never read. Nothing for other formats,
// and for a file whose structure does not lead to an end: that is read whole, and its decoder says what
// is wrong with it.
class PictureDataEnd {
public:
    // The end, once known: an offset in the file, which may lie beyond what has been read so far (the
    // end of a chunk or of the RIFF); `file` holds the first `available` bytes of the file.
    std::optional<std::uint64_t> Look(const BYTE* file, std::size_t available) {
        while (m_state != State::Done && m_state != State::None) {
            if (!Step(file, available)) break;
        }
        return m_state == State::Done ? std::optional<std::uint64_t>(m_end) : std::nullopt;
    }

private:
    enum class State { Start, JpegMarkers, PngChunks, Done, None };

    // One step on from m_at; false when it needs more bytes than are available.
    bool Step(const BYTE* file, std::size_t available) {
        switch (m_state) {
        case State::Start: {
            static constexpr BYTE kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
            if (available < 12) return false;
            if (file[0] == 0xFF && file[1] == 0xD8) {
                m_at = 2;
                m_state = State::JpegMarkers;
            } else if (std::equal(kPng, kPng + 8, file)) {
                m_at = 8;
                m_state = State::PngChunks;
            } else if (std::equal(file, file + 4, "RIFF") && std::equal(file + 8, file + 12, "WEBP")) {
                m_end = 8 + std::uint64_t{file[4]} + (std::uint64_t{file[5]} << 8) + (std::uint64_t{file[6]} << 16) +
                        (std::uint64_t{file[7]} << 24);
                m_state = State::Done;
            } else {
                m_state = State::None;
            }
            return true;
        }
        case State::JpegMarkers: {
            // The next marker: an 0xFF not followed by 0x00 (a stuffed 0xFF in a scan's data, skipped
            // with other garbage between segments, as libjpeg skips it) or a restart marker.
            if (m_at >= available) return false;
            const auto* mark = static_cast<const BYTE*>(std::memchr(file + m_at, 0xFF, available - m_at));
            if (mark == nullptr) {
                m_at = available;
                return false;
            }
            m_at = static_cast<std::uint64_t>(mark - file);
            std::uint64_t code = m_at + 1;
            while (code < available && file[code] == 0xFF) ++code;  // fill bytes
            if (code >= available) return false;
            const BYTE marker = file[code];
            const bool restart = marker >= 0xD0 && marker <= 0xD7;
            if (marker == 0x00 || restart) {  // a stuffed 0xFF or a restart inside a scan; garbage outside
                m_at = code + 1;
                return true;
            }
            if (marker == 0xD9) {
                m_end = code + 1;
                m_state = State::Done;
                return true;
            }
            if (marker == 0xD8 || marker == 0x01) {  // markers without a segment
                m_at = code + 1;
                return true;
            }
            if (code + 2 >= available) return false;
            const std::uint32_t length = std::uint32_t{file[code + 1]} << 8 | file[code + 2];
            if (length < 2) {
                m_state = State::None;
                return true;
            }
            m_at = code + 1 + length;  // a scan's data follows its header, searched as above
            return true;
        }
        case State::PngChunks: {
            if (m_at + 8 > available) return false;
            const std::uint32_t length = BigEndian32(file + m_at);
            const BYTE* type = file + m_at + 4;
            const auto letter = [](BYTE c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
            if (length > 0x7FFFFFFFu || !std::all_of(type, type + 4, letter)) {
                m_state = State::None;
                return true;
            }
            const std::uint64_t chunkEnd = m_at + 12 + length;
            if (std::equal(type, type + 4, "IEND")) {
                m_end = chunkEnd;
                m_state = State::Done;
            }
            m_at = chunkEnd;
            return true;
        }
        case State::Done:
        case State::None: return false;
        }
        return false;
    }

    State m_state = State::Start;
    std::uint64_t m_at = 0;
    std::uint64_t m_end = 0;
};

// Bytes [from, to) of the file into `into + from`, a long stretch in parts on several threads.
ReadEnd ReadStretch(const os::File& file, BYTE* into, std::uint64_t from, std::uint64_t to) {
    const std::size_t size = static_cast<std::size_t>(to - from);
    const std::size_t parts = platform::PartsFor(size, kReadPart, kMostReadingThreads);
    if (parts <= 1) return ReadAt(file, into + from, size, from);
    // Stretches start on 2 MiB boundaries (0, then doubling from 4 MiB), and so do the parts, so that no
    // large page is shared by two of them.
    constexpr std::size_t kPartAlignment = std::size_t{2} << 20;
    const std::size_t partSize = (size / parts + kPartAlignment - 1) / kPartAlignment * kPartAlignment;
    std::vector<ReadEnd> ends(parts);
    platform::RunInParts(parts, [&](std::size_t part) {
        const std::size_t offset = part * partSize;
        if (offset < size)
            ends[part] = ReadAt(file, into + from + offset, std::min(partSize, size - offset), from + offset);
    });
    for (const ReadEnd& end : ends)
        if (end.error) return end;
    for (const ReadEnd& end : ends)
        if (end.cutShort) return end;
    return {};
}

// Reads the file from its start as far as the picture's data goes (see PictureDataEnd) into `into`,
// which holds `size` bytes of zeros where the file may have holes (`sparse`): those are never read,
// nor the memory under them touched. The number of bytes the picture's data takes.
ReadEnd ReadPicture(const os::File& file, BYTE* into, std::uint64_t size, bool sparse, std::uint64_t* length) {
    PictureDataEnd dataEnd;
    std::uint64_t limit = size, at = 0;
    std::uint64_t dataAt = 0, holeAt = sparse ? 0 : size;  // the data extent at or after `at`
    while (at < limit) {
        if (sparse && at >= holeAt) {
            const os::DataStretch data = file.DataFrom(at, size);
            dataAt = data.start;
            holeAt = data.end;
        }
        std::uint64_t upTo = std::min(limit, at + std::max<std::uint64_t>(at, kReadPart));
        if (sparse && at < dataAt) {
            upTo = std::min(upTo, dataAt);  // a hole: zeros already
        } else {
            upTo = std::min(upTo, holeAt);
            const ReadEnd end = ReadStretch(file, into, at, upTo);
            if (end.cutShort || end.error) return end;
        }
        at = upTo;
        // Never less than a head the formats' detection may look at.
        if (const std::optional<std::uint64_t> pictureEnd = dataEnd.Look(into, static_cast<std::size_t>(at)))
            limit = std::min(limit, std::max(*pictureEnd, kDetectedHead));
    }
    *length = limit;
    return {};
}

PictureError CutShortError() {
    return {PictureErrorCode::ReadFailed, "the file was cut short while it was read"};
}

}  // namespace

void SetPictureBackground(pixels::Rgb background) { g_background = background; }
pixels::Rgb PictureBackground() { return g_background; }

void SetPictureFileReadSeam(PictureFileReadSeam seam) { g_readSeam = seam; }

formats::Format PictureFileFormat(LPCSTR lpszPathName) {
    std::error_code error;
    os::File file = os::OpenForReading(NativePathOf(lpszPathName), error);
    if (error) return formats::Format::Unknown;
    BYTE head[kDetectedHead];
    const os::ReadResult read = file.Read(head);
    if (read.bytes == 0) return formats::Format::Unknown;
    return formats::DetectFormat({head, read.bytes});
}

std::optional<PictureFileBytes> ReadPictureFile(LPCSTR lpszPathName, PictureError* error) {
    const auto fail = [error](PictureError why) -> std::optional<PictureFileBytes> {
        if (error != nullptr) *error = std::move(why);
        return std::nullopt;
    };
    const PictureError notAFile = RegularFileProblem(lpszPathName);
    if (notAFile.failed()) return fail(notAFile);
    // Not waiting: a named pipe put in the file's place since is refused below instead of waited on.
    std::error_code failure;
    const os::File file = os::OpenForReading(NativePathOf(lpszPathName), failure);
    os::FileStatus info;
    if (failure || (failure = file.Status(info))) return fail(ReadErrorOf(failure));
    if (info.kind != os::FileKind::Regular) return fail({PictureErrorCode::NotAFile, "it is not a regular file"});
    const std::uint64_t size = info.size;
    if (size > kMaxPictureFileBytes)
        return fail({PictureErrorCode::TooLarge,
                     "the file is larger than the program reads (at most " + std::to_string(kMaxPictureFileBytes) + " bytes)"});
    if (const PictureFileReadSeam seam = g_readSeam) seam(size);
    // Holes (blocks that take no room on the disk) stay untouched zeros in memory.
    const bool sparse = info.allocatedBytes < size;
    HeapBlock bytes = sparse ? HeapBlock::Allocate(static_cast<std::size_t>(size))
                             : HeapBlock::AllocateUncleared(static_cast<std::size_t>(size));
    if (!bytes) return fail(OutOfMemoryError());
    std::uint64_t length = 0;
    const ReadEnd end = ReadPicture(file, bytes.get(), size, sparse, &length);
    if (end.error) return fail(ReadErrorOf(end.error));
    os::FileStatus after;
    if (end.cutShort || file.Status(after) || after.size < length) return fail(CutShortError());
    if (length < size) return HeapBlock::Part(std::move(bytes), 0, static_cast<std::size_t>(length));
    // A byte past the size it had: it is being written meanwhile, and what was read may be half of it.
    if (after.size > size) return fail({PictureErrorCode::ReadFailed, "the file grew while it was read"});
    return bytes;
}

bool DecodeIntoImage(formats::PictureDecoder& decoder, const formats::DecodeRequest& request, Picture& image,
                     PictureError* error) {
    std::uint32_t width = 0, height = 0;
    decoder.OutputSize(request, &width, &height);
    const std::uint64_t stride = Picture::StrideFor(width, 24);
    const std::uint64_t bytes = stride * height;
    if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(INT32_MAX) ||
        height > static_cast<std::uint32_t>(INT32_MAX) || bytes > kMaxPixelBytes) {
        if (error != nullptr) *error = {PictureErrorCode::TooLarge, "the picture is larger than the program can hold"};
        return false;
    }
    HeapBlock info = TrueColourHeader(width, height, bytes);
    HeapBlock bits = HeapBlock::AllocateUncleared(static_cast<std::size_t>(bytes));
    if (!info || !bits) {
        if (error != nullptr) *error = OutOfMemoryError();
        return false;
    }
    if (!decoder.DecodeInto(request, {bits.get(), bits.size()}, static_cast<std::size_t>(stride), error)) return false;
    // The padding at the end of each row is part of the file Save As writes: zero, as a BMP's is.
    const std::size_t rowBytes = std::size_t{width} * 3;
    if (stride > rowBytes)
        for (std::uint32_t y = 0; y < height; ++y) std::fill_n(bits.get() + y * stride + rowBytes, stride - rowBytes, BYTE{0});
    image.Install(std::move(info), std::move(bits));
    return true;
}

HeapBlock TrueColourHeader(std::uint32_t width, std::uint32_t height, std::uint64_t bytes) {
    HeapBlock info = HeapBlock::Allocate(Picture::kHeaderSize);
    if (!info) return info;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biSize = Picture::kHeaderSize;
    header->biWidth = static_cast<LONG>(width);
    header->biHeight = static_cast<LONG>(height);
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(bytes);
    return info;
}
