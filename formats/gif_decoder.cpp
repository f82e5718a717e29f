// GIF pictures through giflib, read from memory: the first frame placed on the logical screen, whose
// other pixels, like the frame's transparent ones, show the request's background. Interlaced frames,
// local and global colour tables.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "formats/checked_decoder.h"
#include "formats/decoders.h"
#include "formats/output_rows.h"

namespace formats {

namespace {

// The position giflib has reached in the file's bytes. `at` stays at or below bytes.size(), which
// keeps the subtraction in ReadFromMemory from wrapping.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// giflib's read callback. Near the end it hands over what is left: 10 bytes asked for with 4
// remaining copies 4 and returns 4, and giflib takes the short count as a failed read.
int ReadFromMemory(GifFileType* gif, GifByteType* into, int count) {
    MemoryReader& reader = *static_cast<MemoryReader*>(gif->UserData);
    const std::size_t taken = std::min(static_cast<std::size_t>(std::max(count, 0)), reader.bytes.size() - reader.at);
    std::memcpy(into, reader.bytes.data() + reader.at, taken);
    reader.at += taken;
    return static_cast<int>(taken);
}

// Turns a giflib code into the program's error. A read failure can only mean that the bytes ran
// out, as they are all in memory. GifErrorString gives null for codes it does not know, hence the
// fallback text.
pixels::PictureError GifError(int code) {
    if (code == D_GIF_ERR_READ_FAILED) return {pixels::PictureErrorCode::Damaged, "the GIF data ends early"};
    if (code == D_GIF_ERR_NOT_ENOUGH_MEM) return pixels::OutOfMemoryError();
    const char* text = GifErrorString(code);
    return {pixels::PictureErrorCode::Damaged, text != nullptr ? text : "the GIF data is damaged"};
}

// giflib's reader over the file's bytes, closed when it goes.
class GifReader {
public:
    explicit GifReader(std::span<const std::uint8_t> bytes) : memory_{bytes} {
        // DGifOpen already calls ReadFromMemory for the header, so memory_ must be filled before
        // this line.
        gif_ = DGifOpen(&memory_, ReadFromMemory, &openError_);
    }
    ~GifReader() {
        if (gif_ != nullptr) DGifCloseFile(gif_, nullptr);
    }
    // giflib keeps the address of memory_, and a copy would also close the same handle twice.
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;

    GifFileType* get() const { return gif_; }
    // When opening failed there is no GifFileType to ask, so the code comes from openError_.
    pixels::PictureError Error() const { return GifError(gif_ != nullptr ? gif_->Error : openError_); }

private:
    MemoryReader memory_;
    int openError_ = 0;
    GifFileType* gif_ = nullptr;
};

// What the records before the first frame's pixels say.
struct FirstFrame {
    std::uint32_t screenWidth = 0, screenHeight = 0;
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    // NO_TRANSPARENT_COLOR is -1, which no pixel index equals.
    int transparentIndex = NO_TRANSPARENT_COLOR;
    std::array<pixels::Rgb, 256> colours{};
    int colourCount = 0;
};

// Reads up to the first frame's image descriptor, leaving the reader at its pixels.
bool ReadFirstFrame(GifFileType* gif, FirstFrame* frame, pixels::PictureError* error) {
    auto fail = [&](pixels::PictureError why) {
        if (error != nullptr) *error = std::move(why);
        return false;
    };
    // Walks the records in file order, passing over extensions, until the first image descriptor;
    // the pixels must be read next from the same reader.
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return fail(GifError(gif->Error));
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return fail(GifError(gif->Error));
            // In giflib's blocks the first byte is the length and the content follows, hence
            // block[0] and block + 1 below.
            GraphicsControlBlock control;
            // The last graphics control block before the frame is the frame's.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                frame->transparentIndex = control.TransparentColor;
            // The remaining sub-blocks have to be read up to the null one, or the next record type
            // would be taken from the middle of this extension.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail(GifError(gif->Error));
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(GifError(gif->Error));
            const GifImageDesc& image = gif->Image;
            frame->left = static_cast<std::uint32_t>(image.Left);
            frame->top = static_cast<std::uint32_t>(image.Top);
            frame->width = static_cast<std::uint32_t>(image.Width);
            frame->height = static_cast<std::uint32_t>(image.Height);
            frame->interlaced = image.Interlace;
            // A frame that reaches past the logical screen grows it, as viewers show it.
            frame->screenWidth = std::max<std::uint32_t>(static_cast<std::uint32_t>(gif->SWidth), frame->left + frame->width);
            // A frame 30 rows high at top 10 on a screen of 20 rows gives 40. The file stores
            // these values in 16 bits, so the sums fit in 32.
            frame->screenHeight = std::max<std::uint32_t>(static_cast<std::uint32_t>(gif->SHeight), frame->top + frame->height);
            // The frame's own table takes precedence over the global one.
            const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
            if (map == nullptr || map->Colors == nullptr)
                return fail({pixels::PictureErrorCode::Damaged, "the GIF has no colour table for its picture"});
            frame->colourCount = std::clamp(map->ColorCount, 0, 256);
            for (int i = 0; i < frame->colourCount; ++i)
                frame->colours[i] = pixels::Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
            return true;
        } else {
            // The end of the file's records came before any image.
            return fail({pixels::PictureErrorCode::Damaged, "the GIF has no picture"});
        }
    }
}

// The rows of a frame in the order the file stores them: all of them, or the four passes of an
// interlaced frame.
std::vector<std::uint32_t> StoredRowOrder(std::uint32_t height, bool interlaced) {
    std::vector<std::uint32_t> order;
    order.reserve(height);
    if (!interlaced) {
        for (std::uint32_t y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    // With 10 rows the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9. In a very low frame a
    // pass that starts past the last row adds nothing.
    static constexpr std::uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (std::uint32_t y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
    return order;
}

// The screen's rows as BMP rows: the background wherever the first frame does not cover it or shows a
// transparent index (or one past its colour table), the frame's colours elsewhere.
class ScreenRows {
public:
    ScreenRows(const FirstFrame& frame, pixels::Rgb background) : frame_(frame), background_(background) {}

    // Row y of the screen, columns [x, x + width), from the frame row's indices (null: a row the frame
    // does not cover); `indices` starts at the frame's column `from`.
    void Write(std::uint32_t x, std::uint32_t width, const GifPixelType* indices, std::uint32_t from,
               std::uint8_t* bgr) const {
        for (std::uint32_t i = 0; i < width; ++i, bgr += 3) {
            bgr[0] = background_.blue;
            bgr[1] = background_.green;
            bgr[2] = background_.red;
        }
        if (indices == nullptr) return;
        bgr -= std::size_t{width} * 3;
        const std::uint32_t firstX = std::max(x, frame_.left);
        const std::uint32_t endX = std::min(x + width, frame_.left + frame_.width);
        for (std::uint32_t screenX = firstX; screenX < endX; ++screenX) {
            const int index = indices[screenX - frame_.left - from];
            if (index == frame_.transparentIndex || index >= frame_.colourCount) continue;
            const pixels::Rgb colour = frame_.colours[index];
            std::uint8_t* to = bgr + std::size_t{screenX - x} * 3;
            to[0] = colour.blue;
            to[1] = colour.green;
            to[2] = colour.red;
        }
    }

    // Whether screen row y is one of the frame's.
    bool Covers(std::uint32_t y) const { return y >= frame_.top && y - frame_.top < frame_.height; }

private:
    const FirstFrame& frame_;
    pixels::Rgb background_;
};

class GifDecoder final : public CheckedDecoder {
public:
    GifDecoder(std::vector<std::uint8_t> bytes, const PictureInfo& info)
        : CheckedDecoder(info), bytes_(std::move(bytes)) {}

    // The frame's rows come as the file stores them: in order, a band is written as soon as they reach
    // its last row; interlaced, the frame's rows under the request are read first, one byte a pixel. The
    // screen outside the frame costs nothing.
    bool DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                     pixels::PictureError* error) override {
        if (!RegionInside(*this, request, error)) return false;
        try {
            GifReader reader(bytes_);
            FirstFrame frame;
            if (!Start(reader, &frame, error)) return false;
            const Region region = request.region.Empty() ? Region{0, 0, info_.width, info_.height} : request.region;
            const ScreenRows screen(frame, request.background);
            // The frame's columns under the region, and the frame's rows read so far.
            const std::uint32_t from = std::clamp(region.x, frame.left, frame.left + frame.width) - frame.left;
            const std::uint32_t to = std::clamp(region.x + region.width, frame.left, frame.left + frame.width) - frame.left;
            std::vector<GifPixelType> line(std::max<std::uint32_t>(frame.width, 1));
            std::uint32_t linesRead = 0;
            auto readLine = [&](GifPixelType* into) {
                ++linesRead;
                if (DGifGetLine(reader.get(), into, static_cast<int>(frame.width)) != GIF_ERROR) return true;
                if (error != nullptr) *error = reader.Error();
                return false;
            };
            // Interlaced: the indices of the frame's rows and columns under the region, read first.
            std::vector<GifPixelType> held;
            std::uint32_t heldTop = 0, heldRows = 0;
            if (frame.interlaced) {
                heldTop = std::clamp(region.y, frame.top, frame.top + frame.height) - frame.top;
                heldRows = std::clamp(region.y + region.height, frame.top, frame.top + frame.height) - frame.top - heldTop;
                held.resize(std::size_t{to - from} * heldRows);
                for (std::uint32_t frameY : StoredRowOrder(frame.height, true)) {
                    if (!readLine(line.data())) return false;
                    if (frameY >= heldTop && frameY - heldTop < heldRows && to > from)
                        std::memcpy(held.data() + std::size_t{frameY - heldTop} * (to - from), line.data() + from, to - from);
                }
            }
            const BandWriter write = [&](const Region& band, std::uint8_t* rows, std::size_t stride, pixels::PictureError*) {
                for (std::uint32_t row = 0; row < band.height; ++row) {
                    const std::uint32_t y = band.y + row;
                    const GifPixelType* indices = nullptr;
                    if (screen.Covers(y) && frame.interlaced) {
                        indices = held.data() + std::size_t{y - frame.top - heldTop} * (to - from);
                    } else if (screen.Covers(y)) {
                        while (linesRead <= y - frame.top)
                            if (!readLine(line.data())) return false;
                        indices = line.data() + from;
                    }
                    screen.Write(band.x, band.width, indices, from, rows + std::size_t{band.height - 1 - row} * stride);
                }
                return true;
            };
            if (!DecodeBandByBand(*this, request, bandRows, sink, write, error)) return false;
            // The rest of the frame is read as a whole decoding reads it: a frame cut short fails alike.
            while (linesRead < frame.height)
                if (!readLine(line.data())) return false;
            return true;
        } catch (const std::bad_alloc&) {
            if (error != nullptr) *error = pixels::OutOfMemoryError();
            return false;
        }
    }

private:
    // The reader at the first frame's pixels.
    static bool Start(GifReader& reader, FirstFrame* frame, pixels::PictureError* error) {
        if (reader.get() != nullptr && ReadFirstFrame(reader.get(), frame, error)) return true;
        if (reader.get() == nullptr && error != nullptr) *error = reader.Error();
        return false;
    }

    bool Decode(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                pixels::PictureError* error) override {
        GifReader reader(bytes_);
        FirstFrame frame;
        if (!Start(reader, &frame, error)) return false;
        const Region region = request.region.Empty() ? Region{0, 0, info_.width, info_.height} : request.region;
        const ScreenRows screen(frame, request.background);
        auto outRow = [&](std::uint32_t y) { return out.data() + std::size_t{region.height - 1 - (y - region.y)} * stride; };
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y)
            screen.Write(region.x, region.width, nullptr, 0, outRow(y));
        std::vector<GifPixelType> line(std::max<std::uint32_t>(frame.width, 1));
        for (std::uint32_t frameY : StoredRowOrder(frame.height, frame.interlaced)) {
            if (DGifGetLine(reader.get(), line.data(), static_cast<int>(frame.width)) == GIF_ERROR) {
                if (error != nullptr) *error = reader.Error();
                return false;
            }
            const std::uint32_t y = frame.top + frameY;
            if (y < region.y || y >= region.y + region.height) continue;
            screen.Write(region.x, region.width, line.data(), 0, outRow(y));
        }
        return true;
    }

    std::vector<std::uint8_t> bytes_;
};

// The signature, the logical screen descriptor and the global colour table it announces: giflib calls
// a file cut inside them one without a screen, not one that ends early.
bool HeaderComplete(std::span<const std::uint8_t> file) {
    constexpr std::size_t kHeaderBytes = 6 + 7;
    if (file.size() < kHeaderBytes) return false;
    // The top bit of this byte announces a global table, and its low three bits n give 2^(n+1)
    // colours of 3 bytes. With n = 7 that is 3 << 8 = 768 bytes, so the file needs at least 781.
    const std::uint8_t flags = file[10];
    const std::size_t tableBytes = (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 0x07) + 1) : 0;
    return file.size() >= kHeaderBytes + tableBytes;
}

}  // namespace

// Reads only as far as the first image descriptor, enough for the size and the alpha flag. Damage
// in the pixel data therefore shows up in Decode, not here.
std::unique_ptr<PictureDecoder> OpenGif(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    if (!HeaderComplete(file)) {
        if (error != nullptr) *error = GifError(D_GIF_ERR_READ_FAILED);
        return nullptr;
    }
    try {
        // This reader works on the caller's bytes; they are copied for the decoder only once the
        // header and the size have been accepted.
        GifReader reader(file);
        FirstFrame frame;
        if (reader.get() == nullptr) {
            if (error != nullptr) *error = reader.Error();
            return nullptr;
        }
        // The order matters: the screen size, which a frame may have enlarged, is zero until
        // ReadFirstFrame has succeeded.
        if (!ReadFirstFrame(reader.get(), &frame, error) ||
            !WithinPictureLimits(frame.screenWidth, frame.screenHeight, error))
            return nullptr;
        PictureInfo info;
        info.format = Format::Gif;
        info.width = frame.screenWidth;
        info.height = frame.screenHeight;
        // Background can also show around a frame that does not fill the screen, so that counts as
        // alpha: a 100 x 100 frame on a 120 x 100 screen sets it without any transparent index.
        info.hasAlpha = frame.transparentIndex != NO_TRANSPARENT_COLOR || frame.left != 0 || frame.top != 0 ||
                        frame.width != frame.screenWidth || frame.height != frame.screenHeight;
        return std::make_unique<GifDecoder>(std::vector<std::uint8_t>(file.begin(), file.end()), info);
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = pixels::OutOfMemoryError();
        return nullptr;
    }
}

}  // namespace formats
