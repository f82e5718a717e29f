/*
 * Draws shapes into a picture of palette indexes. A Region answers whether a point is inside a
 * shape, and regions combine into new ones; a Mask samples a region at pixel centres; a Canvas
 * then fills, outlines or shades the pixels of a mask. Shade turns each pixel's distance from the
 * mask's edge into a rounded height, lights the slope of that surface and picks a step of a colour
 * ramp, with ordered dithering between steps. The noise functions depend on their arguments alone,
 * so the same seed gives the same picture again.
 */
#include "tools/asset_canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace assets {
namespace {

// Projects p on the line through a and b and holds the foot between the ends. For a = (0, 0), b =
// (10, 0) and p = (13, 4), t is 1.3, held to 1, and the distance is that of (3, 4), which is 5.
// When a equals b, t is 0 and the result is the distance to that point.
double DistanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = p.x - (a.x + t * dx);
    const double ey = p.y - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// One row or column of the exact squared distance transform (lower envelope of parabolas).
void SquaredDistance1d(const std::vector<double>& f, std::vector<double>& d) {
    // f must hold at least one entry and d must already have its size; DistanceInside sees to
    // both, as its padded grid is at least two wide and high.
    const int n = static_cast<int>(f.size());
    // v lists the positions whose parabolas form the envelope, left to right, and parabola v[k] is
    // the lowest between z[k] and z[k + 1].
    std::vector<int> v(n);
    std::vector<double> z(n + 1);
    int k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<double>::infinity();
    z[1] = std::numeric_limits<double>::infinity();
    for (int q = 1; q < n; ++q) {
        // The place where the parabola of q crosses the last one kept. With f = 0 at positions 0
        // and 2 it is (4 - 0) / 4 = 1, halfway between them.
        double s = ((f[q] + 1.0 * q * q) - (f[v[k]] + 1.0 * v[k] * v[k])) / (2.0 * q - 2.0 * v[k]);
        // A crossing at or before the start of the last parabola's stretch means that parabola is
        // nowhere lowest, so it is dropped. The loop ends at k = 0 at the latest, because z[0] is
        // minus infinity and s is finite.
        while (s <= z[k]) {
            --k;
            s = ((f[q] + 1.0 * q * q) - (f[v[k]] + 1.0 * v[k] * v[k])) / (2.0 * q - 2.0 * v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = std::numeric_limits<double>::infinity();
    }
    // The second pass reads the envelope. As q only rises, k never has to step back, and the whole
    // row takes linear time.
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) ++k;
        d[q] = 1.0 * (q - v[k]) * (q - v[k]) + f[v[k]];
    }
}

// Distance of every inside pixel to the nearest outside pixel; 0 outside. Beyond the picture's edge
// counts as outside unless the shape continues there.
std::vector<double> DistanceInside(const Mask& mask, bool edgeContinues) {
    // One pixel of border is added on each side to stand for what lies beyond the picture.
    const int w = mask.Width() + 2;
    const int h = mask.Height() + 2;
    // Large but finite on purpose: with infinity, the crossing of two inside pixels would be
    // infinity minus infinity, which is not a number.
    constexpr double kFar = 1e12;
    std::vector<double> grid(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const bool inside = border ? edgeContinues : mask.At(x - 1, y - 1);
            grid[static_cast<std::size_t>(y) * w + x] = inside ? kFar : 0;
        }
    }
    std::vector<double> line;
    std::vector<double> out;
    // Squared distance splits into a vertical and a horizontal part, so the columns are done first
    // and the rows then run over their results.
    for (int x = 0; x < w; ++x) {
        line.resize(h);
        out.resize(h);
        for (int y = 0; y < h; ++y) line[y] = grid[static_cast<std::size_t>(y) * w + x];
        SquaredDistance1d(line, out);
        for (int y = 0; y < h; ++y) grid[static_cast<std::size_t>(y) * w + x] = out[y];
    }
    for (int y = 0; y < h; ++y) {
        line.assign(grid.begin() + static_cast<std::ptrdiff_t>(y) * w, grid.begin() + static_cast<std::ptrdiff_t>(y + 1) * w);
        out.resize(w);
        SquaredDistance1d(line, out);
        std::copy(out.begin(), out.end(), grid.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    std::vector<double> distance(static_cast<std::size_t>(mask.Width()) * mask.Height());
    // Leaves the border out again, hence the + 1 on both coordinates. If nothing is outside, the
    // squares stay at kFar and each distance comes out as 1e6.
    for (int y = 0; y < mask.Height(); ++y)
        for (int x = 0; x < mask.Width(); ++x)
            distance[static_cast<std::size_t>(y) * mask.Width() + x] =
                std::sqrt(std::min(grid[static_cast<std::size_t>(y + 1) * w + x + 1], kFar));
    return distance;
}

// A threshold from 1/32 to 31/32, repeating every 4 pixels. The half added keeps it off 0 and 1,
// so a whole step is never changed by dithering.
double Bayer4(int x, int y) {
    static constexpr int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (kMatrix[y & 3][x & 3] + 0.5) / 16.0;
}

// Shifts and multiplications spread each input bit over the word; overflow wraps, as unsigned
// arithmetic defines. An input of 0 gives 0.
std::uint32_t Mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

// Runs from 0 to 1 with a flat slope at both ends, so neighbouring noise cells join without a
// crease.
double Smooth(double t) { return t * t * (3 - 2 * t); }

}  // namespace

// Points on the edge count as inside. A radius of 0 gives an empty region, since the quotient is
// then infinite or not a number.
Region Ellipse(Point centre, double rx, double ry) {
    return [=](double x, double y) {
        const double dx = (x - centre.x) / rx;
        const double dy = (y - centre.y) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
}

// Even-odd rule: a ray from the point flips `inside` at each edge it crosses, so an area the
// outline covers twice is outside. The last corner joins the first, and an empty list gives an
// empty region.
Region Polygon(std::vector<Point> corners) {
    return [corners = std::move(corners)](double x, double y) {
        bool inside = false;
        for (std::size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
            const Point& a = corners[i];
            const Point& b = corners[j];
            // The strict test on one side only counts a corner shared by two edges once, and skips
            // level edges, whose b.y - a.y of 0 would be divided by.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
        }
        return inside;
    };
}

Region Capsule(Point a, Point b, double radius) {
    return [=](double x, double y) { return DistanceToSegment({x, y}, a, b) <= radius; };
}

// Samples a quadratic Bézier curve, with c as its control point, into 48 straight pieces; a point
// is inside if it lies near enough to one of them.
Region TaperedCurve(Point p0, Point c, Point p2, double r0, double r1) {
    constexpr int kSegments = 48;
    std::vector<Point> points;
    for (int i = 0; i <= kSegments; ++i) {
        const double t = static_cast<double>(i) / kSegments;
        const double u = 1 - t;
        points.push_back({u * u * p0.x + 2 * u * t * c.x + t * t * p2.x, u * u * p0.y + 2 * u * t * c.y + t * t * p2.y});
    }
    // The curve never leaves the triangle of its three points, so this box, widened by the larger
    // radius, rejects far points early without cutting off the shape.
    double left = std::min({p0.x, c.x, p2.x}) - std::max(r0, r1);
    double right = std::max({p0.x, c.x, p2.x}) + std::max(r0, r1);
    double top = std::min({p0.y, c.y, p2.y}) - std::max(r0, r1);
    double bottom = std::max({p0.y, c.y, p2.y}) + std::max(r0, r1);
    return [=](double x, double y) {
        if (x < left || x > right || y < top || y > bottom) return false;
        for (int i = 0; i < kSegments; ++i) {
            // Each piece has one radius, taken at its middle. From r0 = 10 to r1 = 4, the first
            // piece gets 9.9375 and the last 4.0625.
            const double t = (i + 0.5) / kSegments;
            if (DistanceToSegment({x, y}, points[i], points[i + 1]) <= r0 + (r1 - r0) * t) return true;
        }
        return false;
    };
}

// The right and bottom edges are left out, so rectangles that share an edge don't overlap.
Region Rectangle(double left, double top, double right, double bottom) {
    return [=](double x, double y) { return x >= left && x < right && y >= top && y < bottom; };
}

Region Union(Region a, Region b) {
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) || b(x, y); };
}

Region Minus(Region a, Region b) {
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && !b(x, y); };
}

Region Intersect(Region a, Region b) {
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && b(x, y); };
}

// Reflects the question instead of the shape: with the axis at 10, the point x = 13 is looked up
// in `a` at x = 7.
Region MirrorX(Region a, double axis) {
    return [a = std::move(a), axis](double x, double y) { return a(2 * axis - x, y); };
}

Mask::Mask(int width, int height) : m_width(width), m_height(height), m_bits(static_cast<std::size_t>(width) * height) {}

Mask::Mask(int width, int height, const Region& region) : Mask(width, height) {
    // The half moves each sample to the pixel's centre, so a rectangle from 0 to 3 covers exactly
    // the pixels 0, 1 and 2.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) Set(x, y, region(x + 0.5, y + 0.5));
}

// Pixels beyond the mask read as outside, which lets Outline ask for neighbours without checking
// the range.
bool Mask::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
    return m_bits[static_cast<std::size_t>(y) * m_width + x] != 0;
}

void Mask::Set(int x, int y, bool inside) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    m_bits[static_cast<std::size_t>(y) * m_width + x] = inside ? 1 : 0;
}

bool Mask::Empty() const { return std::none_of(m_bits.begin(), m_bits.end(), [](std::uint8_t b) { return b != 0; }); }

// Pixels are matched by their flat index, so both masks must have the same width and height; the
// same holds for Remove and Keep.
Mask& Mask::Add(const Mask& other) {
    for (std::size_t i = 0; i < m_bits.size(); ++i) m_bits[i] |= other.m_bits[i];
    return *this;
}

Mask& Mask::Remove(const Mask& other) {
    // The ! turns the stored 1 or 0 into its opposite, so a pixel stays only where `other` has
    // none.
    for (std::size_t i = 0; i < m_bits.size(); ++i) m_bits[i] &= static_cast<std::uint8_t>(!other.m_bits[i]);
    return *this;
}

Mask& Mask::Keep(const Mask& other) {
    for (std::size_t i = 0; i < m_bits.size(); ++i) m_bits[i] &= other.m_bits[i];
    return *this;
}

Canvas::Canvas(int width, int height, std::uint8_t fill)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height, fill) {}

// Writes beyond the canvas are dropped, so callers may draw past its edges.
void Canvas::Set(int x, int y, std::uint8_t index) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    m_pixels[static_cast<std::size_t>(y) * m_width + x] = index;
}

void Canvas::Fill(const Mask& mask, std::uint8_t index) {
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if (mask.At(x, y)) Set(x, y, index);
}

void Canvas::Fill(const Region& region, std::uint8_t index) { Fill(Mask(m_width, m_height, region), index); }

// Adding the threshold before rounding down mixes two neighbouring steps by share: at 2.25, the 4
// highest of the 16 thresholds reach 3 and the other 12 pixels stay at 2.
void Canvas::SetDithered(int x, int y, const Ramp& ramp, double step) {
    Set(x, y, ramp.At(static_cast<int>(std::floor(step + Bayer4(x, y)))));
}

// The mask needs the canvas's size, since its distances are looked up with the canvas's width.
void Canvas::Shade(const Mask& mask, const ShadeStyle& style, const BrightnessShift& shift) {
    const std::vector<double> distance = DistanceInside(mask, style.edgeContinues);
    const int w = m_width;
    // Height of a quarter-circle edge that flattens out `roundness` pixels inside. The 0.5 moves
    // the edge from the centre of the outside pixel to the border between the two. With a
    // roundness of 4 and a distance of 2.5, e is 2 and the height is the root of 16 - 4, about
    // 3.46.
    auto height = [&](int x, int y) {
        // Past the canvas, a shape that continues counts as flat and full, so no false rim is lit
        // along the picture's edge.
        if (x < 0 || y < 0 || x >= w || y >= m_height) return style.edgeContinues ? style.roundness : 0.0;
        const double e = distance[static_cast<std::size_t>(y) * w + x] - 0.5;
        if (e <= 0) return 0.0;
        if (e >= style.roundness) return style.roundness;
        const double r = style.roundness;
        return std::sqrt(r * r - (r - e) * (r - e));
    };
    // Towards the light: from the upper left and in front.
    const double lx = -0.5, ly = -0.62, lz = 0.6;
    const double lLength = std::sqrt(lx * lx + ly * ly + lz * lz);
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!mask.At(x, y)) continue;
            // The slope is taken across both neighbours and negated, so the normal (nx, ny, 1)
            // leans away from the higher side.
            const double nx = -(height(x + 1, y) - height(x - 1, y)) / 2;
            const double ny = -(height(x, y + 1) - height(x, y - 1)) / 2;
            const double nLength = std::sqrt(nx * nx + ny * ny + 1);
            const double lambert = (nx * lx + ny * ly + lz) / (nLength * lLength);
            double brightness = style.ambient + style.diffuse * std::max(0.0, lambert);
            if (style.specular > 0) {
                // Reflection of the light about the normal, seen from the front (0, 0, 1).
                const double reflectZ = 2 * lambert * (1 / nLength) - lz / lLength;
                double highlight = std::max(0.0, reflectZ);
                // Repeated multiplication raises the highlight to the power of `shininess`; at 0
                // the power stays 1 and the full specular amount is added.
                double power = 1;
                for (int i = 0; i < style.shininess; ++i) power *= highlight;
                brightness += style.specular * power;
            }
            // The shift may be empty. It is added before clamping, so it can't push the step
            // outside the range from darkStep to lightStep.
            if (shift) brightness += shift(x, y);
            brightness = std::clamp(brightness, 0.0, 1.0);
            SetDithered(x, y, style.ramp, style.darkStep + (style.lightStep - style.darkStep) * brightness);
        }
    }
}

// Draws on the mask's own border pixels, not around them. Only the four direct neighbours count,
// and a shape cut by the canvas edge is outlined there too if the mask ends with it.
void Canvas::Outline(const Mask& mask, std::uint8_t index) {
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if (mask.At(x, y) && (!mask.At(x - 1, y) || !mask.At(x + 1, y) || !mask.At(x, y - 1) || !mask.At(x, y + 1)))
                Set(x, y, index);
}

void Canvas::VerticalGradient(const Mask& mask, const Ramp& ramp, double top, double bottom, int y0, int y1) {
    for (int y = 0; y < m_height; ++y) {
        // Rows above y0 keep `top` and rows below y1 keep `bottom`. The lower bound of 1 avoids
        // dividing by 0 when y0 and y1 are equal.
        const double t = std::clamp(static_cast<double>(y - y0) / std::max(1, y1 - y0), 0.0, 1.0);
        for (int x = 0; x < m_width; ++x)
            if (mask.At(x, y)) SetDithered(x, y, ramp, top + (bottom - top) * t);
    }
}

double Hash01(int x, int y, std::uint32_t seed) {
    // y is mixed with the seed before x joins in, so swapping x and y gives another value.
    const std::uint32_t h = Mix(static_cast<std::uint32_t>(x) * 0x9e3779b1U ^ Mix(static_cast<std::uint32_t>(y) + seed * 0x85ebca6bU));
    // Keeps the upper 24 bits and divides by 2 to the 24th, so the result is at least 0 and below
    // 1.
    return (h >> 8) / 16777216.0;
}

// Blends the hashes of the four grid corners around the point, so the result stays within their
// range. `scale` is the cell size in pixels and must not be 0; at scale 8, x = 12 lies midway
// between corners 1 and 2.
double Noise(double x, double y, double scale, std::uint32_t seed) {
    const double fx = x / scale;
    const double fy = y / scale;
    // Rounds down and not towards 0, so -0.5 falls in cell -1 and the fraction passed to Smooth
    // stays between 0 and 1.
    const int ix = static_cast<int>(std::floor(fx));
    const int iy = static_cast<int>(std::floor(fy));
    const double tx = Smooth(fx - ix);
    const double ty = Smooth(fy - iy);
    const double top = Hash01(ix, iy, seed) * (1 - tx) + Hash01(ix + 1, iy, seed) * tx;
    const double bottom = Hash01(ix, iy + 1, seed) * (1 - tx) + Hash01(ix + 1, iy + 1, seed) * tx;
    return top * (1 - ty) + bottom * ty;
}

}  // namespace assets
