// Fuzz target for the program's own BMP reader: the input is a file, read from a random offset-free start.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "image/dib.h"
#include "platform/framework/cfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader works on a real file; a memory-backed one keeps the disk out of the loop.
    static const int fd = ::memfd_create("fuzz-read", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0) std::abort();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) std::abort();
    CDIB dib;
    try {
        if (dib.Read(&file)) {
            // What the reader accepted must be walkable by everything that follows.
            const std::uint64_t rows = CDIB::StrideFor(dib.GetWidth(), dib.Header()->biBitCount) *
                                       static_cast<std::uint64_t>(dib.GetHeight());
            if (rows > dib.BitsSize() || dib.GetColorCount() > dib.ColorCapacity() ||
                dib.Header()->biSizeImage > dib.BitsSize())
                std::abort();
            volatile BYTE sink = 0;
            for (std::uint64_t i = 0; i < rows; ++i) sink = sink ^ dib.Bits()[i];
        }
    } catch (const CFileException&) {
    }
    return 0;
}
