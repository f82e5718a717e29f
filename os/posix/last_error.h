#pragma once
// The system's error of the call that just failed, as os/ gives errors back.
#include <cerrno>
#include <system_error>

namespace os::posix {

inline std::error_code LastError() { return {errno, std::system_category()}; }

inline std::error_code ErrorOf(std::errc error) { return std::make_error_code(error); }

// Runs `call` again for as long as a signal interrupts it.
template <typename Call>
auto Retried(Call call) {
    decltype(call()) result;
    do result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace os::posix
