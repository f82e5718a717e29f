#pragma once
// The kinds of picture the game takes, for the dialog's kind buttons and the converter's --kind: each
// kind's frame is the size of the saved picture, and its template is shown while no user picture is.
#include "app/resource_ids.h"
#include "platform/base/basic_types.h"

struct ImageKind {
    LPCSTR word;     // on the converter's command line (any case)
    LPCSTR caption;  // the dialog's title and picture name while the kind's template is shown
    SIZE frame;
    UINT templateBitmap;
};

// In the order of the dialog's kind buttons; the first is the default.
inline constexpr ImageKind kImageKinds[] = {
    {"portrait", "Portrait", {124, 125}, IDB_PORTRAIT},
    {"monster", "Monster", {300, 300}, IDB_MONSTER},
    {"equipment", "Equipment", {64, 64}, IDB_EQUIPMENT},
};
inline constexpr const ImageKind& kPortraitKind = kImageKinds[0];
inline constexpr const ImageKind& kMonsterKind = kImageKinds[1];
inline constexpr const ImageKind& kEquipmentKind = kImageKinds[2];
