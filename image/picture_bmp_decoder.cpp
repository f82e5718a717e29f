// The pixel core's BMP decoding with its plain header and colours as the bitmap structs, and every
// block of rows a HeapBlock, so that rows decoded in place stay in the file's block.
#include "image/picture_bmp_decoder.h"

#include <algorithm>
#include <cstring>

#include "pixels/bmp_decode.h"

namespace {
constexpr std::size_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);

// Returning nullopt lets a caller give its reason and its empty result in one statement. A caller
// that passed no error still gets the refusal.
std::nullopt_t RefuseWith(PictureError* error, PictureError why) {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
}

// Describes the rows as they are after decoding, not as the file stores them. That is why the
// compression is BI_RGB even for a file of run-length codes.
BITMAPINFOHEADER ToInfoHeader(const pixels::PictureHeader& picture) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = static_cast<LONG>(picture.width);
    header.biHeight = static_cast<LONG>(picture.height);
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(picture.bitCount);
    header.biCompression = BI_RGB;
    header.biSizeImage = picture.imageBytes;
    header.biXPelsPerMeter = picture.xPelsPerMeter;
    header.biYPelsPerMeter = picture.yPelsPerMeter;
    header.biClrUsed = picture.colourCount;
    header.biClrImportant = 0;
    return header;
}

std::vector<RGBQUAD> ToQuads(const std::vector<pixels::Rgb>& colours) {
    std::vector<RGBQUAD> quads(colours.size());
    // RGBQUAD lays its members out as blue, green, red, so the order is turned round here.
    for (std::size_t i = 0; i < colours.size(); ++i) quads[i] = RGBQUAD{colours[i].blue, colours[i].green, colours[i].red, 0};
    return quads;
}
}  // namespace

// The padding is worked out from the file's first bytes and its size, so these must be known
// before the block is made. The part returned starts after the padding and is size bytes long; its
// contents are not cleared, and the caller has to fill them.
HeapBlock AllocateFileBlock(std::span<const BYTE> start, std::size_t size) {
    const std::size_t pad = pixels::FileBlockPadding(start, size);
    return HeapBlock::Part(HeapBlock::AllocateUncleared(pad + size), pad, size);
}

// Consumes the file's block. When the rows can be decoded in place the result keeps that block, so
// no second picture-sized buffer is needed; otherwise the rows go to a new block and the file's is
// freed on return.
std::optional<DecodedBmp> DecodeBmp(HeapBlock file, PictureError* error) {
    if (!file) return RefuseWith(error, {PictureErrorCode::Damaged, "the file is empty"});
    const std::span<const BYTE> bytes = file.bytes();
    std::optional<pixels::BmpFile> checked = pixels::CheckBmp(bytes, bytes.size(), error);
    if (!checked) return std::nullopt;
    const std::size_t pixelOffset = checked->layout.pixelOffset;

    DecodedBmp decoded;
    if (checked->DecodesInPlace()) {
        // The rows keep their depth and stride: they are decoded where they lie in the file's block.
        decoded.bits = HeapBlock::Part(std::move(file), pixelOffset, static_cast<std::size_t>(checked->outBytes));
        if (!decoded.bits) return RefuseWith(error, {PictureErrorCode::Damaged, "the file ends before its pixels"});
        pixels::DecodeRowsInPlace(*checked, decoded.bits.bytes());
    } else {
        // Zeroed: the padding, and every pixel that no run reaches, stay 0.
        decoded.bits = HeapBlock::Allocate(static_cast<std::size_t>(checked->outBytes));
        if (!decoded.bits) return RefuseWith(error, OutOfMemoryError());
        // The view in bytes is still good here, because the block is moved away in the other
        // branch alone.
        pixels::DecodeRowsInto(*checked, bytes.subspan(pixelOffset), decoded.bits.bytes());
    }
    decoded.header = ToInfoHeader(checked->Output(checked->layout.height));
    decoded.colors = ToQuads(checked->colours);
    return decoded;
}

// Needs just the head of the file, with the full size given separately, so a caller can learn how
// much to read before reading it.
std::optional<std::size_t> BmpBytesNeeded(std::span<const BYTE> head, std::size_t fileSize, PictureError* error) {
    const std::optional<pixels::BmpFile> checked = pixels::CheckBmp(head, fileSize, error);
    if (!checked) return std::nullopt;
    return checked->BytesNeeded(fileSize);
}

std::optional<BmpFileRows> DescribeBmpRows(std::span<const BYTE> head, std::size_t fileSize, PictureError* error) {
    const std::optional<pixels::BmpFile> checked = pixels::CheckBmp(head, fileSize, error);
    if (!checked) return std::nullopt;
    // The header describes the decoded rows, while the offset is where the stored pixels start in
    // the file. For run-length codes, biSizeImage is therefore not the length of the data at that
    // offset.
    return BmpFileRows{ToInfoHeader(checked->Output(checked->layout.height)), checked->layout.pixelOffset};
}

// ---- band by band ----------------------------------------------------------------------------

struct BmpBandDecoder::State {
    // Optional because Open makes the State first and fills this in afterwards. It must be set
    // before the decoder is constructed, as the constructor and the other methods dereference it
    // unchecked.
    std::optional<pixels::BmpBands> bands;
    // Converted once in Open and copied into each band.
    std::vector<RGBQUAD> colours;
};

BmpBandDecoder::BmpBandDecoder(std::unique_ptr<State> state) : m_state(std::move(state)) {
    const pixels::BmpFile& file = m_state->bands->File();
    m_header = ToInfoHeader(file.Output(file.layout.height));
}
// The moves and the destructor are defaulted here, where State is complete, because unique_ptr
// needs the full type to delete it. A decoder that has been moved from has no state and must not
// be asked for rows.
BmpBandDecoder::BmpBandDecoder(BmpBandDecoder&&) noexcept = default;
BmpBandDecoder& BmpBandDecoder::operator=(BmpBandDecoder&&) noexcept = default;
BmpBandDecoder::~BmpBandDecoder() = default;

std::optional<BmpBandDecoder> BmpBandDecoder::Open(std::span<const BYTE> head, std::size_t fileSize, FileReader read,
                                                   PictureError* error) {
    std::optional<pixels::BmpFile> checked = pixels::CheckBmp(head, fileSize, error);
    if (!checked) return std::nullopt;
    auto state = std::make_unique<State>();
    // The colours are taken before the checked file is moved into the bands below.
    state->colours = ToQuads(checked->colours);
    // Run-length codes are read a window at a time as the rows need them, never further.
    state->bands.emplace(std::move(*checked), std::move(read), fileSize);
    return BmpBandDecoder(std::move(state));
}

const std::vector<RGBQUAD>& BmpBandDecoder::Colours() const { return m_state->colours; }

std::uint64_t BmpBandDecoder::RowsLeft() const { return m_state->bands->RowsLeft(); }

bool BmpBandDecoder::Skip(std::uint64_t count, PictureError* error) { return m_state->bands->Skip(count, error); }

// Gives the next rows as a picture of their own, continuing upwards from where the last Skip or
// NextBand stopped. The stored block takes bytes as the file has them and decoded.bits takes the
// output; when decoding works in place, one block serves as both.
std::optional<DecodedBmp> BmpBandDecoder::NextBand(std::uint64_t count, PictureError* error) {
    pixels::BmpBands& bands = *m_state->bands;
    if (count == 0 || count > bands.RowsLeft())
        return RefuseWith(error, {PictureErrorCode::Damaged, "rows were asked for that the picture does not have"});
    HeapBlock stored;
    // A size of 0 means the bands need no buffer from here for the file's bytes, and stored stays
    // empty.
    if (const std::size_t storedBytes = bands.StoredBytes(count); storedBytes != 0) {
        stored = HeapBlock::AllocateUncleared(storedBytes);
        if (!stored) return RefuseWith(error, OutOfMemoryError());
    }
    DecodedBmp decoded;
    if (!bands.File().DecodesInPlace()) {
        decoded.bits = HeapBlock::Allocate(bands.OutputBytes(count));
        if (!decoded.bits) return RefuseWith(error, OutOfMemoryError());
    }
    // With no separate output block, the same bytes are passed as source and destination, and the
    // stored block then becomes the result.
    if (!bands.NextBand(count, stored.bytes(), decoded.bits ? decoded.bits.bytes() : stored.bytes(), error)) return std::nullopt;
    if (!decoded.bits) decoded.bits = std::move(stored);
    // The header counts this band's rows, not the whole picture's.
    decoded.header = ToInfoHeader(bands.File().Output(count));
    // Copied, not moved, because later bands need the colours too.
    decoded.colors = m_state->colours;
    return decoded;
}

std::optional<DecodedBmp> DecodeBmpRows(std::span<const BYTE> head, std::size_t fileSize, const FileReader& read,
                                        std::uint64_t top, std::uint64_t count, PictureError* error) {
    std::optional<BmpBandDecoder> decoder = BmpBandDecoder::Open(head, fileSize, read, error);
    if (!decoder) return std::nullopt;
    const std::uint64_t height = decoder->Header().biHeight;
    // Comparing count with height - top avoids the sum top + count, which could wrap round for
    // huge values. Testing top first keeps the subtraction from going below zero.
    if (count == 0 || top > height || count > height - top)
        return RefuseWith(error, {PictureErrorCode::Damaged, "rows were asked for that the picture does not have"});
    // Bands are decoded from the bottom up: the rows below the band are passed over first.
    if (!decoder->Skip(height - top - count, error)) return std::nullopt;
    // For a height of 100, top 10 and count 20, the skip passes 100 - 10 - 20 = 70 rows, numbers
    // 99 up to 30, and this band holds rows 10 to 29.
    return decoder->NextBand(count, error);
}

std::optional<DecodedBmp> DecodeBmp(std::span<const BYTE> file, PictureError* error) {
    // The caller's bytes are copied because decoding may rewrite rows in place and the result may
    // keep the block. A file shorter than its file header passes what it has.
    HeapBlock copy = AllocateFileBlock(file.first(std::min(file.size(), kFileHeaderSize)), file.size());
    // A missing block may mean an empty file or a lack of memory, so the file's own size decides
    // which reason is given.
    if (!copy && file.empty()) return RefuseWith(error, {PictureErrorCode::Damaged, "the file is empty"});
    if (!copy) return RefuseWith(error, OutOfMemoryError());
    if (!file.empty()) std::memcpy(copy.get(), file.data(), file.size());
    return DecodeBmp(std::move(copy), error);
}

PictureError NotABmpError(std::span<const BYTE> start) { return pixels::NotBmpError(start); }
