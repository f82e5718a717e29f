#include "formats/colour_profile.h"

#include <lcms2.h>

namespace formats {

namespace {

// Little CMS's handles, closed with it.
struct Profile {
    cmsHPROFILE handle = nullptr;
    explicit Profile(cmsHPROFILE opened) : handle(opened) {}
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    ~Profile() {
        if (handle != nullptr) cmsCloseProfile(handle);
    }
};

class LittleCmsTransform final : public ColourTransform {
public:
    LittleCmsTransform(cmsHTRANSFORM transform, std::size_t inPixelBytes, std::size_t outPixelBytes)
        : transform_(transform), inPixelBytes_(inPixelBytes), outPixelBytes_(outPixelBytes) {}
    ~LittleCmsTransform() override { cmsDeleteTransform(transform_); }
    void Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const override {
        // Little CMS takes a 32-bit count: long rows go in pieces.
        constexpr std::size_t kPiece = std::size_t{1} << 24;
        while (count > 0) {
            const std::size_t piece = count < kPiece ? count : kPiece;
            cmsDoTransform(transform_, in, out, static_cast<cmsUInt32Number>(piece));
            in += piece * inPixelBytes_;
            out += piece * outPixelBytes_;
            count -= piece;
        }
    }

private:
    cmsHTRANSFORM transform_;
    std::size_t inPixelBytes_, outPixelBytes_;
};

// The conversion of a CMYK picture that has no profile to go by: each ink takes its share of the light.
class PlainCmykTransform final : public ColourTransform {
public:
    explicit PlainCmykTransform(bool inverted) : inverted_(inverted) {}
    void Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const override {
        for (std::size_t i = 0; i < count; ++i, in += 4, out += 3) {
            // The light each ink lets through: 255 - ink, as Adobe's inverted form stores it already.
            const unsigned k = inverted_ ? in[3] : 255u - in[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned light = inverted_ ? in[c] : 255u - in[c];
                out[c] = static_cast<std::uint8_t>((light * k + 127) / 255);
            }
        }
    }

private:
    bool inverted_;
};

// Grey has 256 values only: each converted once, exactly (Little CMS's optimised grey transforms are off
// by up to 10 in the darks), then looked up.
class GreyTableTransform final : public ColourTransform {
public:
    explicit GreyTableTransform(const ColourTransform& exact) {
        std::uint8_t values[256];
        for (int v = 0; v < 256; ++v) values[v] = static_cast<std::uint8_t>(v);
        exact.Apply(values, table_, 256);
    }
    void Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const override {
        // Backwards, so that `out` may start where `in` does.
        for (std::size_t i = count; i-- > 0;) {
            const std::uint8_t* rgb = table_ + 3 * std::size_t{in[i]};
            out[3 * i] = rgb[0];
            out[3 * i + 1] = rgb[1];
            out[3 * i + 2] = rgb[2];
        }
    }

private:
    std::uint8_t table_[3 * 256];
};

// A transform from `icc` (whose colour space must be `space`) to sRGB, or null.
std::unique_ptr<ColourTransform> ToSrgb(std::span<const std::uint8_t> icc, cmsColorSpaceSignature space,
                                        cmsUInt32Number inFormat, cmsUInt32Number outFormat, cmsUInt32Number flags) {
    if (icc.empty() || icc.size() > 0xFFFFFFFFu) return nullptr;
    Profile source(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (source.handle == nullptr || cmsGetColorSpace(source.handle) != space) return nullptr;
    Profile srgb(cmsCreate_sRGBProfile());
    if (srgb.handle == nullptr) return nullptr;
    // No cache of the last pixel: Apply may then run on several threads at once.
    cmsHTRANSFORM transform = cmsCreateTransform(source.handle, inFormat, srgb.handle, outFormat,
                                                 INTENT_PERCEPTUAL, flags | cmsFLAGS_NOCACHE);
    if (transform == nullptr) return nullptr;
    return std::make_unique<LittleCmsTransform>(transform, T_CHANNELS(inFormat) + T_EXTRA(inFormat),
                                                T_CHANNELS(outFormat) + T_EXTRA(outFormat));
}

}  // namespace

std::unique_ptr<ColourTransform> ColourTransform::FromProfile(std::span<const std::uint8_t> icc, int inputChannels) {
    switch (inputChannels) {
        case 1: {
            const auto exact = ToSrgb(icc, cmsSigGrayData, TYPE_GRAY_8, TYPE_RGB_8, cmsFLAGS_NOOPTIMIZE);
            if (exact == nullptr) return nullptr;
            return std::make_unique<GreyTableTransform>(*exact);
        }
        case 3: return ToSrgb(icc, cmsSigRgbData, TYPE_RGB_8, TYPE_RGB_8, 0);
        case 4: return ToSrgb(icc, cmsSigRgbData, TYPE_RGBA_8, TYPE_RGBA_8, cmsFLAGS_COPY_ALPHA);
        default: return nullptr;
    }
}

std::unique_ptr<ColourTransform> ColourTransform::FromCmykProfile(std::span<const std::uint8_t> icc, bool inverted) {
    if (icc.empty()) return std::make_unique<PlainCmykTransform>(inverted);
    return ToSrgb(icc, cmsSigCmykData, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_RGB_8, 0);
}

}  // namespace formats
