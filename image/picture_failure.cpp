/*
 * Builds a failure's first line from the caller's format and path, then passes it with the error
 * to the reporter held in g_reporter.
 */
#include "image/picture_failure.h"

#include "platform/framework/cstring.h"
#include "platform/framework/message_box.h"

namespace {
void ShowMessageBox(const PictureFailure& failure) {
    CString text(failure.message.c_str());
    if (!failure.error.reason.empty()) text += CString("\n") + failure.error.reason.c_str();
    AfxMessageBox(text, MB_OK);
}

PictureFailureReporter g_reporter = &ShowMessageBox;
}  // namespace

// g_reporter is never null, so ReportPictureFailure calls it unchecked.
void SetPictureFailureReporter(PictureFailureReporter reporter) { g_reporter = reporter ? reporter : &ShowMessageBox; }

void ReportPictureFailure(LPCSTR format, LPCSTR path, const PictureError& error) {
    CString message;
    message.Format(format, path);
    g_reporter(PictureFailure{message.str(), path, error});
}
