/*
 * Sends each opener defined here to a shared library that is loaded the first time that format is
 * asked for. An opener passes its library's file name and a name for messages to OpenWithModule,
 * whose template number selects a static LoadedModule. OpenThroughModule fills that record once,
 * then calls the function pointer kept in it. The result of the single load attempt, pointer or
 * message, serves every later call for the format.
 */
#include "formats/format_modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

#include "formats/decoders.h"

namespace formats {

namespace {

// The folder the modules are in: beside the program's folder, as ../lib/<triplet>/varnhold-bmp-utility/
// (in the build tree and installed alike; formats/CMakeLists.txt names it).
std::string ModuleFolder() {
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) return std::string();
    std::string path(self, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    // A program at /opt/v/bin/tool gives /opt/v/bin/../ followed by the module subfolder.
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/../" VARNHOLD_FORMAT_MODULE_SUBDIR "/";
}

struct LoadedModule {
    std::once_flag once;
    VarnholdFormatModuleOpen open = nullptr;
    std::string problem;
};

std::unique_ptr<PictureDecoder> OpenThroughModule(LoadedModule& module, const char* file, const char* format,
                                                  std::span<const std::uint8_t> bytes, pixels::PictureError* error) {
    std::call_once(module.once, [&] {
        const std::string path = ModuleFolder() + file;
        // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not in the
        // middle of a decode. The handle stays open because the decoders handed out run code
        // inside the module.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) module.open = reinterpret_cast<VarnholdFormatModuleOpen>(::dlsym(handle, VARNHOLD_FORMAT_MODULE_OPEN));
        if (module.open == nullptr) {
            const char* why = ::dlerror();
            module.problem = std::string("the ") + format + " reader (" + path + ") could not be loaded" +
                             (why != nullptr ? std::string(": ") + why : std::string());
        }
    });
    // A failed load is not tried again: later calls get the stored message.
    if (module.open == nullptr) {
        if (error != nullptr) *error = {pixels::PictureErrorCode::Unsupported, module.problem};
        return nullptr;
    }
    // The module's entry releases its pointer, and ownership is taken up again here; null stays
    // null, with the reason in `error`.
    return std::unique_ptr<PictureDecoder>(module.open(bytes.data(), bytes.size(), error));
}

}  // namespace

// Each format's module, loaded once: one static per format, whichever opens it first.
template <int kFormat>
std::unique_ptr<PictureDecoder> OpenWithModule(const char* file, const char* format, std::span<const std::uint8_t> bytes,
                                               pixels::PictureError* error) {
    // Each kFormat has its own static, so two formats given the same number would share one
    // module.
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
