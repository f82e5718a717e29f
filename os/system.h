#pragma once
// What the program asks of the system as a whole: the cores it may run on, which start of the system
// this is, how much written data is still on its way to the disks.
#include <cstdint>
#include <optional>
#include <string>

namespace os {

// The cores this process may run on (at least 1).
unsigned UsableCores();

// A name for this start of the system, the same for every program until it restarts; "" when it cannot
// be told. It has no spaces or line ends.
std::string BootId();

// The data programs have written that is not on the disks yet; nothing when the system does not say.
std::optional<std::uint64_t> UnwrittenBytes();

}  // namespace os
