/*
 * Formats in two passes: the first measures, the second writes; a formatting error leaves the
 * string empty.
 */
#include "platform/framework/cstring.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

void CString::Format(LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // vsnprintf uses up its va_list, so measuring gets a copy.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        m_text.clear();
        return;
    }
    // A separate buffer lets an argument point into this string's own text.
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    m_text.assign(buffer.data(), static_cast<size_t>(length));
}
