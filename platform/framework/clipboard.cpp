/*
 * Offers the clipboard calls on top of a replaceable backend, for reading pictures and file lists.
 * Data is fetched from the backend at the first GetClipboardData of a format after OpenClipboard,
 * and kept in one shared state so that repeated calls return the same handle. That state owns what
 * it hands out: CloseClipboard frees it, so callers must copy what they need before closing and
 * must not free the handles.
 */
#include "platform/framework/clipboard.h"

#include <cstring>
#include <memory>

#include "platform/base/bitmap_structs.h"
#include "platform/base/global_memory.h"
#include "platform/framework/dropped_files.h"

namespace {

struct ClipboardState {
    ClipboardBackend* backend = nullptr;
    bool open = false;
    HWND owner = nullptr;
    HGLOBAL_BLOCK picture = nullptr;
    std::unique_ptr<DroppedFiles> files;
};

ClipboardState& State() {
    static ClipboardState state;
    return state;
}

// Packs the rows into a DIB block as they come: bottom-up, blue, green, red, 0.
class PackedDibMaker final : public ClipboardPictureReceiver {
public:
    // Frees a block that was never taken, as when the backend fails after Begin.
    ~PackedDibMaker() override {
        if (m_block) GlobalFree(m_block);
    }
    bool Begin(LONG width, LONG height) override {
        if (width <= 0 || height <= 0) return false;
        // The product is formed in 64 bits and checked against the limit before it is multiplied
        // by 4 and used as a size.
        const auto pixels = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
        if (pixels > kClipboardPictureMaxPixels) return false;
        const std::size_t imageBytes = static_cast<std::size_t>(pixels) * 4;
        m_block = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + imageBytes);
        if (m_block == nullptr) return false;
        m_bytes = static_cast<BYTE*>(GlobalLock(m_block));
        m_width = width;
        m_height = height;
        BITMAPINFOHEADER header{};
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biWidth = width;
        header.biHeight = height;  // positive: bottom-up
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(imageBytes);
        std::memcpy(m_bytes, &header, sizeof(header));
        return true;
    }
    void Row(LONG y, const DWORD* pixels) override {
        // Rows outside the picture, or arriving without a successful Begin, are ignored.
        if (m_bytes == nullptr || y < 0 || y >= m_height) return;
        // Row 0 is the top one and goes last in the block: in a picture 2 wide and 3 high it
        // starts (3 - 1 - 0) * 2 * 4 = 16 bytes after the header, and row 2 starts right after it.
        BYTE* out = m_bytes + sizeof(BITMAPINFOHEADER) +
                    static_cast<std::size_t>(m_height - 1 - y) * static_cast<std::size_t>(m_width) * 4;
        for (LONG x = 0; x < m_width; ++x, out += 4) {
            const DWORD pixel = pixels[x];
            // The lowest byte is blue, so the pixel 0x00112233 is stored as 33 22 11 00; the top
            // byte is replaced by 0.
            out[0] = static_cast<BYTE>(pixel);
            out[1] = static_cast<BYTE>(pixel >> 8);
            out[2] = static_cast<BYTE>(pixel >> 16);
            out[3] = 0;
        }
    }
    // The finished block, now the caller's.
    HGLOBAL_BLOCK Take() {
        if (m_block) GlobalUnlock(m_block);
        HGLOBAL_BLOCK block = m_block;
        // Forgetting the block keeps the destructor from freeing what the caller now owns.
        m_block = nullptr;
        m_bytes = nullptr;
        return block;
    }

private:
    HGLOBAL_BLOCK m_block = nullptr;
    BYTE* m_bytes = nullptr;
    LONG m_width = 0;
    LONG m_height = 0;
};

void FreeData(ClipboardState& state) {
    if (state.picture) GlobalFree(state.picture);
    state.picture = nullptr;
    state.files.reset();
}

}  // namespace

void SetClipboardBackend(ClipboardBackend* backend) {
    ClipboardState& state = State();
    // Closing first drops the data fetched from the old backend, so it cannot be returned as the
    // new one's.
    if (state.open) CloseClipboard();
    state.backend = backend;
}

BOOL OpenClipboard(HWND hWndNewOwner) {
    ClipboardState& state = State();
    if (state.backend == nullptr) return FALSE;
    // Opening again with the same owner succeeds but is not counted: a single CloseClipboard ends
    // it. Another owner is refused until then.
    if (state.open) return state.owner == hWndNewOwner ? TRUE : FALSE;
    state.open = true;
    state.owner = hWndNewOwner;
    return TRUE;
}

BOOL CloseClipboard() {
    ClipboardState& state = State();
    if (!state.open) return FALSE;
    FreeData(state);
    state.open = false;
    state.owner = nullptr;
    return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    ClipboardBackend* backend = State().backend;
    if (backend == nullptr) return FALSE;
    // Asks the backend directly, so the clipboard need not be open.
    if (format == CF_DIB) return backend->HasPicture() ? TRUE : FALSE;
    if (format == CF_HDROP) return backend->Files().empty() ? FALSE : TRUE;
    return FALSE;
}

HANDLE GetClipboardData(UINT uFormat) {
    ClipboardState& state = State();
    if (!state.open || state.backend == nullptr) return nullptr;
    if (uFormat == CF_DIB) {
        if (state.picture == nullptr) {
            PackedDibMaker maker;
            // A failed read leaves picture null, so the result is null and the next call tries
            // again.
            if (state.backend->ReadPicture(maker)) state.picture = maker.Take();
        }
        return state.picture;
    }
    if (uFormat == CF_HDROP) {
        if (!state.files) {
            std::vector<std::string> paths = state.backend->Files();
            if (paths.empty()) return nullptr;
            // For CF_HDROP the handle is the address of this object, not a global memory block.
            state.files = std::make_unique<DroppedFiles>(DroppedFiles{std::move(paths), POINT{}, false});
        }
        return state.files.get();
    }
    return nullptr;
}
