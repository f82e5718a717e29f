#pragma once
// Drawing on an 8-bit palette-indexed picture: shapes as regions, their pixel masks, and shading a
// mask with a palette ramp under one light from the upper left. Everything is deterministic: the only
// floating-point calls are the basic operations and sqrt, and the "random" texture is a fixed hash.
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/asset_palette.h"

namespace assets {

struct Point {
    double x = 0;
    double y = 0;
};

// A shape: true where a point lies inside. Pixel (x, y) is sampled at its centre (x + 0.5, y + 0.5).
using Region = std::function<bool(double x, double y)>;

Region Ellipse(Point centre, double rx, double ry);
Region Polygon(std::vector<Point> corners);
Region Capsule(Point a, Point b, double radius);
// A quadratic curve from p0 (radius r0) over control point c to p2 (radius r1), for horns, tails, claws.
Region TaperedCurve(Point p0, Point c, Point p2, double r0, double r1);
Region Rectangle(double left, double top, double right, double bottom);
Region Union(Region a, Region b);
Region Minus(Region a, Region b);
Region Intersect(Region a, Region b);
// The region mirrored about the vertical line x = axis.
Region MirrorX(Region a, double axis);

// Which pixels of a picture a shape covers.
class Mask {
public:
    Mask(int width, int height, const Region& region);
    Mask(int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool At(int x, int y) const;
    void Set(int x, int y, bool inside);
    bool Empty() const;

    Mask& Add(const Mask& other);
    Mask& Remove(const Mask& other);
    Mask& Keep(const Mask& other);

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_bits;
};

// How a mask is shaded. Brightness runs from 0 (ramp step darkStep) to 1 (ramp step lightStep).
struct ShadeStyle {
    Ramp ramp;
    double lightStep = 0;
    double darkStep = 15;
    double roundness = 8;       // pixels from the edge over which the surface bulges to its full height
    double ambient = 0.18;
    double diffuse = 0.95;
    double specular = 0;        // strength of a highlight (metal, eyes)
    int shininess = 16;
    bool edgeContinues = false; // the shape goes on beyond the picture's edge (no rim there)
};

// A brightness change per pixel, added before the ramp is looked up (textures, creases).
using BrightnessShift = std::function<double(int x, int y)>;

class Canvas {
public:
    Canvas(int width, int height, std::uint8_t fill);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::uint8_t At(int x, int y) const { return m_pixels[static_cast<std::size_t>(y) * m_width + x]; }
    void Set(int x, int y, std::uint8_t index);
    // Top-down rows of palette indices.
    const std::vector<std::uint8_t>& Pixels() const { return m_pixels; }

    void Fill(const Mask& mask, std::uint8_t index);
    void Fill(const Region& region, std::uint8_t index);
    // A ramp step with ordered dithering, so fractional steps blend two neighbouring entries.
    void SetDithered(int x, int y, const Ramp& ramp, double step);
    void Shade(const Mask& mask, const ShadeStyle& style, const BrightnessShift& shift = {});
    // The mask's own pixels that touch a pixel outside it (4-neighbours).
    void Outline(const Mask& mask, std::uint8_t index);
    // A vertical gradient over a mask, from step `top` at row y0 to step `bottom` at row y1.
    void VerticalGradient(const Mask& mask, const Ramp& ramp, double top, double bottom, int y0, int y1);

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_pixels;
};

// Value noise in [0, 1): smooth over `scale` pixels, the same for the same seed on every run.
double Noise(double x, double y, double scale, std::uint32_t seed);
// A hash of a pixel and a seed in [0, 1).
double Hash01(int x, int y, std::uint32_t seed);

}  // namespace assets
