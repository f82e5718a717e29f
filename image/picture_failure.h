#pragma once
// Why a load or save of a picture failed, as both front ends tell it: a first line naming the file
// ("Failed to load file: %s"), then the reason. The plain reading and writing return it; the window
// shows it in a message box and the converter prints it on one line.
#include <string>

#include "image/picture_error.h"

struct PictureFailure {
    std::string message;  // the first line, naming the file
    std::string path;
    PictureError error;   // code None: no failure

    bool failed() const { return error.failed(); }
};

// The failure for `path`: `format` holds one %s for the path.
PictureFailure PictureFailureOf(const char* format, const char* path, PictureError error);

// The failure as one text: its first line, then the reason on the next when there is one.
std::string PictureFailureText(const PictureFailure& failure);

// ---- telling a failure, for the callers that do not take it back yet (the window's image library
// defines these: by default a message box; image/failure_message_box.cpp) ----

using PictureFailureReporter = void (*)(const PictureFailure& failure);

// Installs where failures go; null puts back the message box.
void SetPictureFailureReporter(PictureFailureReporter reporter);

// Tells a failure; nothing for one that did not fail.
void ReportPictureFailure(const PictureFailure& failure);
// Tells a failure: `format` holds one %s for the path.
void ReportPictureFailure(const char* format, const char* path, const PictureError& error);
