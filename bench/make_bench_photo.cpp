// make_bench_photo WIDTH HEIGHT FILE: writes the benchmarks' photo-like 24-bit picture as a BMP file,
// for bench/compare-tools and for trying the converter by hand.
#include <cstdio>
#include <cstdlib>

#include "bench/photo.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: %s WIDTH HEIGHT FILE\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    // Within the converter's pixel limit, and small enough that a row count times a stride fits.
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > (1LL << 28)) {
        std::fprintf(stderr, "%s: the size must be positive and at most 2^28 pixels\n", argv[0]);
        return 2;
    }
    const std::vector<std::uint8_t> file = bench::PhotoFile(width, height);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
