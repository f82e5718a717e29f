/*
 * Puts a path into a caller's message and later joins that message with the error's reason.
 */
#include "image/picture_failure.h"

#include <utility>

PictureFailure PictureFailureOf(const char* format, const char* path, PictureError error) {
    std::string message = format != nullptr ? format : "";
    const std::string named = path != nullptr ? path : "";
    // Replaces only the first %s, as plain text, so a % in the path stays literal.
    if (const std::size_t slot = message.find("%s"); slot != std::string::npos) message.replace(slot, 2, named);
    return PictureFailure{std::move(message), named, std::move(error)};
}

std::string PictureFailureText(const PictureFailure& failure) {
    if (failure.error.reason.empty()) return failure.message;
    return failure.message + "\n" + failure.error.reason;
}
