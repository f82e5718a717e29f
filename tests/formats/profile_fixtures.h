#pragma once
// Colour profiles made with Little CMS for the tests, as the bytes a file embeds.
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace formats_test {

inline std::vector<std::uint8_t> ProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// RGB with sRGB's primaries and white but a straight (gamma 1.0) curve: the stored values are linear light.
inline std::vector<std::uint8_t> LinearRgbProfile() {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(linear);
    return ProfileBytes(profile);
}

inline std::vector<std::uint8_t> LinearGreyProfile() {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    return ProfileBytes(profile);
}

inline std::vector<std::uint8_t> SrgbProfile() { return ProfileBytes(cmsCreate_sRGBProfile()); }

// A stored linear value (0-255) as sRGB would code it.
inline double LinearToSrgb(double stored) {
    const double linear = stored / 255.0;
    const double coded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return coded * 255.0;
}

}  // namespace formats_test
