#pragma once
// Pictures written as uncompressed BMP files and saved, without the window's framework: the window's
// CDIB writes by these, and so does the converter.
#include <optional>
#include <span>
#include <string>

#include "image/picture.h"
#include "image/picture_failure.h"

// A picture's BMP file in two parts: the file header, the info header and the colour table (of the
// header's colour count), then the picture's own rows. The info header's image size counts the rows.
struct BmpFileBytes {
    HeapBlock head;
    std::span<const BYTE> rows;
};

// The file of `picture`, which it must outlive; nothing, and the reason in `error` when given, for a
// picture whose blocks do not hold what its header counts.
std::optional<BmpFileBytes> BmpFileOf(const Picture& picture, PictureError* error);

// The picture written into a new file beside `path` (followed through links), which replaces the target
// only once every byte is on disk: a failure part-way leaves an earlier file as it was. The new file
// gets the mode of the one it replaces. The failure, its first line "Failed to create file: %s" or
// "Failed to write file: %s", when it cannot be saved; nothing is left behind then.
PictureFailure SavePicture(const Picture& picture, const char* path);

// SavePicture's first half, for a batch that makes all its files durable at once: the picture is written
// into a new temporary file beside the target and closed, but not waited for on disk, and the target is
// left as it is. The caller syncs the temporary (*temporary) and renames it to *target, or removes it,
// and removes old leftovers of saves from the folder (RemoveStaleSaveTemporaries) itself.
PictureFailure SavePictureToTemporary(const Picture& picture, const char* path, std::string* temporary,
                                      std::string* target);
