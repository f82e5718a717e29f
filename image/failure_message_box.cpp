// The window's way of telling a failed load or save: a message box of the failure's lines, unless a
// program installs its own.
#include "image/picture_failure.h"
#include "platform/framework/cstring.h"
#include "platform/framework/message_box.h"

namespace {
void ShowMessageBox(const PictureFailure& failure) {
    AfxMessageBox(CString(PictureFailureText(failure).c_str()), MB_OK);
}

PictureFailureReporter g_reporter = &ShowMessageBox;
}  // namespace

void SetPictureFailureReporter(PictureFailureReporter reporter) { g_reporter = reporter ? reporter : &ShowMessageBox; }

void ReportPictureFailure(const PictureFailure& failure) {
    if (failure.failed()) g_reporter(failure);
}

void ReportPictureFailure(const char* format, const char* path, const PictureError& error) {
    g_reporter(PictureFailureOf(format, path, error));
}
