// Device contexts: memory contexts and their stretching mode.
#include "platform/gdi/object_table.h"

// Starting on stock objects keeps the handles non-null from the first moment; the object table
// owns them, not the context.
DeviceContext::DeviceContext()
    : bitmap(gdi_detail::StockBitmap()),
      palette(GetStockDefaultPalette()),
      brush(gdi_detail::StockWhiteBrush()),
      stretchMode(HALFTONE) {}

DeviceContext::~DeviceContext() = default;

HDC CreateCompatibleDC(HDC /*hdc: every context has the one screen format*/) {
    auto context = std::make_unique<DeviceContext>();
    context->isMemory = true;
    return gdi_detail::AdoptContext(std::move(context));
}

// A handle that is not in the table, such as one already deleted, gives FALSE. Objects still
// selected survive the context and can be deleted afterwards.
BOOL DeleteDC(HDC hdc) { return hdc != nullptr && gdi_detail::ReleaseContext(hdc) ? TRUE : FALSE; }

int SetStretchBltMode(HDC hdc, int mode) {
    // Valid modes run from 1 to 4, so 0 can stand for failure.
    if (hdc == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    const int previous = hdc->stretchMode;
    hdc->stretchMode = mode;
    return previous;
}

int GetStretchBltMode(HDC hdc) { return hdc == nullptr ? 0 : hdc->stretchMode; }
