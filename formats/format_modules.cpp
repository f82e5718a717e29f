/*
 * Opens PNG, WebP, GIF, TIFF and HEIF pictures by passing their bytes to a shared library loaded
 * on first use. Each opener goes through OpenWithModule, which holds that format's load state, to
 * OpenThroughModule, which loads if needed and then calls the library's entry. The outcome of the
 * load, good or bad, serves later calls too.
 */
#include "formats/format_modules.h"

#include <mutex>
#include <optional>
#include <string>

#include "formats/decoders.h"
#include "os/module.h"
#include "os/path.h"

namespace formats {

namespace {

// The folder the modules are in: beside the program's folder, as ../lib/<triplet>/varnhold-bmp-utility/
// (in the build tree and installed alike; formats/CMakeLists.txt names it).
std::string ModuleFolder() {
    const std::optional<std::string> program = os::ProgramPath();
    if (!program) return std::string();
    const std::size_t slash = os::LastSeparator(*program);
    // A program at /opt/app/bin/tool gives /opt/app/bin/../ and then the subfolder; a path without
    // a separator starts from "." instead.
    return (slash == std::string::npos ? std::string(".") : program->substr(0, slash)) + "/../" VARNHOLD_FORMAT_MODULE_SUBDIR "/";
}

// `open` and `problem` are written only inside the call_once, so they can be read after it without
// a lock.
struct LoadedModule {
    std::once_flag once;
    VarnholdFormatModuleOpen open = nullptr;
    std::string problem;
};

std::unique_ptr<PictureDecoder> OpenThroughModule(LoadedModule& module, const char* file, const char* format,
                                                  std::span<const std::uint8_t> bytes, pixels::PictureError* error) {
    // Threads opening the same format together wait here for one load. A failed load also counts
    // as done and is not retried; only an exception leaves the flag unset for another try.
    std::call_once(module.once, [&] {
        const std::string path = ModuleFolder() + file;
        std::string why;
        module.open = reinterpret_cast<VarnholdFormatModuleOpen>(os::LoadModuleSymbol(path, VARNHOLD_FORMAT_MODULE_OPEN, why));
        if (module.open == nullptr)
            module.problem = std::string("the ") + format + " reader (" + path + ") could not be loaded" +
                             (!why.empty() ? ": " + why : std::string());
    });
    if (module.open == nullptr) {
        if (error != nullptr) *error = {pixels::PictureErrorCode::Unsupported, module.problem};
        return nullptr;
    }
    // The module's entry released this pointer, so ownership is taken up again here; null passes
    // through, with the reason left in `error`.
    return std::unique_ptr<PictureDecoder>(module.open(bytes.data(), bytes.size(), error));
}

}  // namespace

// Each format's module, loaded once: one static per format, whichever opens it first.
template <int kFormat>
std::unique_ptr<PictureDecoder> OpenWithModule(const char* file, const char* format, std::span<const std::uint8_t> bytes,
                                               pixels::PictureError* error) {
    // Keyed by kFormat alone: two formats sharing a number would share the first one's decoder,
    // whatever `file` says.
    static LoadedModule module;
    return OpenThroughModule(module, file, format, bytes, error);
}

std::unique_ptr<PictureDecoder> OpenPng(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    return OpenWithModule<0>("varnhold-format-png.so", "PNG", file, error);
}
std::unique_ptr<PictureDecoder> OpenWebP(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    return OpenWithModule<1>("varnhold-format-webp.so", "WebP", file, error);
}
std::unique_ptr<PictureDecoder> OpenGif(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    return OpenWithModule<2>("varnhold-format-gif.so", "GIF", file, error);
}
std::unique_ptr<PictureDecoder> OpenTiff(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    return OpenWithModule<3>("varnhold-format-tiff.so", "TIFF", file, error);
}
std::unique_ptr<PictureDecoder> OpenHeif(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    return OpenWithModule<4>("varnhold-format-heif.so", "HEIF", file, error);
}

}  // namespace formats
