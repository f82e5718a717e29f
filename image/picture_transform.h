#pragma once
// The pixel work under Picture's transforms, on rows described apart from the picture that holds them,
// so that a picture drawn in colours other than its table's (CDIB through a palette-index table) is
// transformed as it is drawn.
#include <optional>

#include "image/picture.h"
#include "pixels/palette_colours.h"
#include "pixels/picture_error.h"
#include "pixels/pixel_rows.h"

namespace pixels {
class StreamedStretch;
}

// The picture's rows as the pixel operations read them, its colour table as their colours; nothing, and
// why in `why`, for a picture whose rows are not all there, whose colour table is shorter than its colour
// count, or which is compressed or of a depth rows do not come in.
std::optional<pixels::PixelRows> RowsOfPicture(const Picture& picture, pixels::PictureError& why);

// `source` drawn scaled to width x height (area averaging when shrinking, linear interpolation when
// enlarging) as a new picture of `depth` bits in `target`; the target is unchanged on failure. Up to 8 bits
// each pixel is its nearest entry of the depth's table (pixels::IndexedTable), which becomes the colour
// table.
[[nodiscard]] pixels::PictureError ResampleRows(const pixels::PixelRows& source, Picture& target, int width, int height,
                                                int depth, const pixels::PaletteColours* palette);

// `source`'s pixels as a new picture of `depth` bits in `target`, as ResampleRows at the source's size.
[[nodiscard]] pixels::PictureError ConvertRowsDepth(const pixels::PixelRows& source, Picture& target, int depth,
                                                    const pixels::PaletteColours* palette);

// A band of source rows [top, top + the band's height) added to a drawing fed a band at a time: the rows
// filtered across on the calling thread's share of the cores, then added in order. False, with nothing
// added, for a band whose rows cannot be read or that does not lie inside the drawing's source.
bool AddPictureRows(pixels::StreamedStretch& stretch, std::int64_t top, const Picture& band);
