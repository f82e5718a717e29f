#pragma once
// How a failed load or save of a picture is told. By default a message box: its first line names the
// file ("Failed to load file: %s"), the next says why. A program without a window installs its own way,
// as the converter does to print one line a failure.
#include <string>

#include "platform/base/basic_types.h"
#include "platform/gdi/picture_error.h"

struct PictureFailure {
    std::string message;  // the first line, naming the file
    std::string path;
    PictureError error;
};

using PictureFailureReporter = void (*)(const PictureFailure& failure);

// Installs where failures go; null puts back the message box.
void SetPictureFailureReporter(PictureFailureReporter reporter);

// Tells a failure: `format` holds one %s for the path.
void ReportPictureFailure(LPCSTR format, LPCSTR path, const PictureError& error);
