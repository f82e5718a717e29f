#pragma once
// The converter's work on one picture: the file brought to a kind's frame on the program palette, cut
// under the frame or shrunk whole, reading no more of the file and holding no more of the picture than
// the job needs.
#include "image/dib.h"
#include "image/image_palette.h"

struct FrameJob {
    SIZE frame{};
    POINT at{};  // the frame's top-left corner asked for, in pixels from the picture's top-left corner
    bool shrink = false;
};

// On success `result` holds the frame-sized 8-bit picture and `cornerUsed` the corner the cut used: the
// asked one held inside the picture as dragging holds the frame ((0, 0) for a shrink). On failure the
// reason has been shown in a message box and `result` is as it was.
bool MakeFramePicture(LPCSTR input, const FrameJob& job, CImagePalette& palette, CDIB* result, POINT* cornerUsed);
