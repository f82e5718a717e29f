/*
 * Answers icon and cursor size queries from fixed numbers, without asking any window system.
 */
#include "platform/framework/window_types.h"

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        default:
            return 0;
    }
}
