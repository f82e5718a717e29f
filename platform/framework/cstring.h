#pragma once
// The framework's string: a byte string that converts to a C string and formats like printf.
#include <string>
#include <utility>

#include "platform/base/basic_types.h"

class CString {
public:
    CString() = default;
    CString(LPCSTR text) : m_text(text ? text : "") {}  // NOLINT: implicit like the framework's
    CString(std::string text) : m_text(std::move(text)) {}  // NOLINT

    operator LPCSTR() const { return m_text.c_str(); }  // NOLINT
    const std::string& str() const { return m_text; }

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }

    // printf-style formatting; the result replaces the string.
    void Format(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));

    CString& operator+=(const CString& other) {
        m_text += other.m_text;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, LPCSTR b) { return a.m_text == (b ? b : ""); }

private:
    std::string m_text;
};
