// The drawing rules of the software device, all in this file:
//
// Geometry. Pixel (x, y) has its centre at the integer point (x, y). Vertex positions are
// snapped to 1/16 pixel. A triangle covers the pixels whose centre lies inside it; a centre
// exactly on an edge belongs to the triangle only when the edge is a top edge (horizontal,
// the triangle below it) or a left edge, so triangles sharing an edge never both draw a
// pixel. Attributes are interpolated linearly in screen space (rhw is not used: every
// vertex is pre-transformed with rhw 1) and evaluated at the pixel centre. Everything is
// clipped to the scissor rectangle (the viewport inside the target).
//
// Lines. Both end points are rounded to the nearest pixel; the line steps one pixel at a
// time along its major axis from the first point and stops before the last one, the minor
// coordinate rounded to nearest; attributes are interpolated by the step's fraction.
//
// Texels. Point sampling with clamping: texel column floor(u x width), row floor(v x height),
// each clamped into the texture. 5- and 6-bit fields widen to 8 bits by repeating their top
// bits, (x << 3) | (x >> 2) and (x << 2) | (x >> 4); A1R5G5B5 alpha is 0 or 255, R5G6B5 is
// opaque. No texture reads as opaque white.
//
// Colour. Channels are 8-bit; a x b means round(a * b / 255). Interpolated colours are
// rounded to the nearest integer and clamped to 0..255.
//   rgb = min(255, texel.rgb x diffuse.rgb + specular.rgb)   (specular only when enabled)
//   a   = texel.a x diffuse.a
// Blending: result = min(255, rgb x source factor + target x destination factor), with the
// factors ZERO, ONE, SRCALPHA (a) and INVSRCALPHA (255 - a). So under SRCALPHA/INVSRCALPHA a
// transparent texel leaves the target as it was, while under ONE/ONE it still adds its
// colour (its specular at least).
//
// Targets. The back buffer keeps 8 bits per channel. An R5G6B5 target keeps the top 5, 6 and
// 5 bits of each channel and widens them again when blending reads it. No dithering.
//
// The fast paths below (constant colours through per-channel tables, opaque or transparent
// texels written or skipped without blending, the common blend pairs) compute the same
// numbers as the general path; tests compare the two.
#include "platform/graphics/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gfx {
namespace {

// ----- Colour arithmetic -----

// round(a * b / 255) for a, b in 0..255; x * 255 is x and x * 0 is 0 exactly.
inline uint32_t Mul255(uint32_t a, uint32_t b) {
    uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}
inline uint32_t Expand5(uint32_t x) { return x << 3 | x >> 2; }
inline uint32_t Expand6(uint32_t x) { return x << 2 | x >> 4; }

// An interpolated colour channel: rounded to nearest, clamped to 0..255 (NaN gives 0).
inline uint32_t ToByte(float value) {
    float clamped = std::min(std::max(0.0f, value), 255.0f);
    return uint32_t(clamped + 0.5f);
}

// A texel coordinate: floor(s) clamped into 0..size-1 (NaN gives 0).
inline int ToTexel(float s, float last) { return int(std::min(std::max(0.0f, s), last)); }

struct Color {
    uint32_t r, g, b, a;
};
inline Color Unpack(uint32_t argb) {
    return {argb >> 16 & 255, argb >> 8 & 255, argb & 255, argb >> 24};
}

// ----- Texture formats -----

struct NoTexture {};

struct TextureA1R5G5B5 {
    static uint32_t RedField(uint32_t t) { return t >> 10 & 31; }
    static uint32_t GreenField(uint32_t t) { return t >> 5 & 31; }
    static uint32_t BlueField(uint32_t t) { return t & 31; }
    static uint32_t ExpandRed(uint32_t f) { return Expand5(f); }
    static uint32_t ExpandGreen(uint32_t f) { return Expand5(f); }
    static uint32_t ExpandBlue(uint32_t f) { return Expand5(f); }
    static uint32_t Alpha(uint32_t t) { return t & 0x8000 ? 255 : 0; }
};

struct TextureR5G6B5 {
    static uint32_t RedField(uint32_t t) { return t >> 11 & 31; }
    static uint32_t GreenField(uint32_t t) { return t >> 5 & 63; }
    static uint32_t BlueField(uint32_t t) { return t & 31; }
    static uint32_t ExpandRed(uint32_t f) { return Expand5(f); }
    static uint32_t ExpandGreen(uint32_t f) { return Expand6(f); }
    static uint32_t ExpandBlue(uint32_t f) { return Expand5(f); }
    static uint32_t Alpha(uint32_t) { return 255; }
};

template <class Format>
inline Color Fetch(uint32_t t) {
    return {Format::ExpandRed(Format::RedField(t)), Format::ExpandGreen(Format::GreenField(t)),
            Format::ExpandBlue(Format::BlueField(t)), Format::Alpha(t)};
}

// ----- Targets -----

struct WideTarget {
    using Pixel = uint32_t;
    static Pixel* Row(Surface& surface, int y) { return surface.Row32(y); }
    static Color Read(Pixel p) { return {p >> 16 & 255, p >> 8 & 255, p & 255, 255}; }
    static Pixel Pack(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }
};

struct Rgb565Target {
    using Pixel = uint16_t;
    static Pixel* Row(Surface& surface, int y) { return surface.Row16(y); }
    static Color Read(Pixel p) { return Fetch<TextureR5G6B5>(p); }
    static Pixel Pack(uint32_t r, uint32_t g, uint32_t b) {
        return Pixel((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    }
};

// ----- Blending -----

enum class BlendMode { kReplace, kAlpha, kAdd, kGeneral };

uint32_t Factor(uint32_t blend, uint32_t alpha) {
    switch (blend) {
    case kBlendZero: return 0;
    case kBlendSourceAlpha: return alpha;
    case kBlendInverseSourceAlpha: return 255 - alpha;
    default: return 255;  // kBlendOne
    }
}

template <class Target, BlendMode mode>
inline void Put(typename Target::Pixel* pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                const DrawState& state) {
    if constexpr (mode == BlendMode::kReplace) {
        *pixel = Target::Pack(r, g, b);
    } else if constexpr (mode == BlendMode::kAlpha) {
        if (a == 0) return;
        if (a == 255) {
            *pixel = Target::Pack(r, g, b);
            return;
        }
        Color d = Target::Read(*pixel);
        uint32_t rest = 255 - a;
        *pixel = Target::Pack(std::min(255u, Mul255(r, a) + Mul255(d.r, rest)),
                              std::min(255u, Mul255(g, a) + Mul255(d.g, rest)),
                              std::min(255u, Mul255(b, a) + Mul255(d.b, rest)));
    } else if constexpr (mode == BlendMode::kAdd) {
        Color d = Target::Read(*pixel);
        *pixel = Target::Pack(std::min(255u, r + d.r), std::min(255u, g + d.g),
                              std::min(255u, b + d.b));
    } else {
        uint32_t fs = state.isBlendEnabled ? Factor(state.sourceBlend, a) : 255;
        uint32_t fd = state.isBlendEnabled ? Factor(state.destinationBlend, a) : 0;
        Color d = Target::Read(*pixel);
        *pixel = Target::Pack(std::min(255u, Mul255(r, fs) + Mul255(d.r, fd)),
                              std::min(255u, Mul255(g, fs) + Mul255(d.g, fd)),
                              std::min(255u, Mul255(b, fs) + Mul255(d.b, fd)));
    }
}

BlendMode ModeOf(const DrawState& state) {
    if (!state.isBlendEnabled) return BlendMode::kReplace;
    uint32_t s = state.sourceBlend, d = state.destinationBlend;
    if (s == kBlendOne && d == kBlendZero) return BlendMode::kReplace;
    if (s == kBlendSourceAlpha && d == kBlendInverseSourceAlpha) return BlendMode::kAlpha;
    if (s == kBlendOne && d == kBlendOne) return BlendMode::kAdd;
    return BlendMode::kGeneral;
}

// ----- Triangle setup -----

constexpr int64_t kSubpixels = 16;
constexpr float kCoordinateLimit = float(1 << 22);

inline int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

inline bool IsUsable(float value) { return std::fabs(value) < kCoordinateLimit; }  // NaN: false

// a(x, y) = c + ax * x + ay * y over the triangle, built in double, evaluated in float as
// Row(y) + ax * x so that every path computes the same value for a pixel.
struct Plane {
    double c = 0, ax = 0, ay = 0;
    float dx = 0;
    float Row(int y) const { return float(c + ay * y); }
};

struct Triangle {
    double x[3], y[3], det;
    Plane Make(double a0, double a1, double a2) const {
        Plane p;
        p.ax = ((a1 - a0) * (y[2] - y[0]) - (a2 - a0) * (y[1] - y[0])) / det;
        p.ay = ((a2 - a0) * (x[1] - x[0]) - (a1 - a0) * (x[2] - x[0])) / det;
        p.c = a0 - p.ax * x[0] - p.ay * y[0];
        p.dx = float(p.ax);
        return p;
    }
};

// One edge's bound on the pixel columns of each row, stepped exactly from row to row.
struct Edge {
    enum Kind { kLeft, kRight, kHorizontal } kind;
    int64_t q = 0, r = 0, d = 1, stepQ = 0, stepR = 0;  // bound = q, remainder r in 0..d-1
    int64_t value = 0, step = 0;                        // horizontal: inside while value >= 0

    void Start(int64_t numerator, int64_t denominator, int64_t increment) {
        d = denominator;
        q = FloorDiv(numerator, d);
        r = numerator - q * d;
        stepQ = FloorDiv(increment, d);
        stepR = increment - stepQ * d;
    }
    void Next() {
        if (kind == kHorizontal) {
            value += step;
            return;
        }
        q += stepQ;
        r += stepR;
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
};

// Edge from P to Q of a triangle with positive det; first row y0.
Edge MakeEdge(int64_t px, int64_t py, int64_t qx, int64_t qy, int64_t y0) {
    int64_t dx = qx - px, dy = qy - py;
    bool isTopLeft = dy < 0 || (dy == 0 && dx > 0);
    int64_t bias = isTopLeft ? 0 : 1;
    int64_t rowY = y0 * kSubpixels - py;
    Edge edge;
    if (dy < 0) {
        edge.kind = Edge::kLeft;
        int64_t d = -dy * kSubpixels;
        edge.Start(px * -dy + bias - dx * rowY + d - 1, d, -dx * kSubpixels);
    } else if (dy > 0) {
        edge.kind = Edge::kRight;
        edge.Start(px * dy + dx * rowY - bias, dy * kSubpixels, dx * kSubpixels);
    } else {
        edge.kind = Edge::kHorizontal;
        edge.value = dx * rowY - bias;
        edge.step = dx * kSubpixels;
    }
    return edge;
}

// ----- Spans -----

struct SpanJob {
    const DrawState* state;
    Surface* target;
    const uint16_t* texels = nullptr;
    int textureWidth = 0;
    float lastColumn = 0, lastRow = 0;
    Plane s, t;                  // texel coordinates (u x width, v x height)
    Plane diffuse[4], specular[3];
    Color constantColor{};       // untextured constant colour
    uint32_t constantAlpha = 0;  // the diffuse alpha of a constant-colour triangle
    const Rasterizer::ColorTables* tables = nullptr;
};

using SpanFunction = void (*)(const SpanJob&, int y, int x0, int x1);

constexpr int kChunk = 64;

// Texel offsets of the pixels x0..x0+n-1 of row y.
inline void TexelOffsets(const SpanJob& job, int y, int x0, int n, int32_t* offsets) {
    float sRow = job.s.Row(y), tRow = job.t.Row(y);
    if (job.t.dx == 0.0f) {
        // A texture row that does not change along the screen row (every upright quad):
        // tRow + 0 x x is tRow, so the row is taken once.
        const int32_t rowOffset = ToTexel(tRow, job.lastRow) * job.textureWidth;
        for (int i = 0; i < n; ++i) offsets[i] = rowOffset + ToTexel(sRow + job.s.dx * float(x0 + i), job.lastColumn);
        return;
    }
    for (int i = 0; i < n; ++i) {
        float x = float(x0 + i);
        int column = ToTexel(sRow + job.s.dx * x, job.lastColumn);
        int row = ToTexel(tRow + job.t.dx * x, job.lastRow);
        offsets[i] = row * job.textureWidth + column;
    }
}

// Constant diffuse and specular over the triangle, a texture: colours through the tables.
template <class Target, class Format, BlendMode mode>
void SpanConstantTextured(const SpanJob& job, int y, int x0, int x1) {
    typename Target::Pixel* row = Target::Row(*job.target, y);
    const auto& tables = *job.tables;
    int32_t offsets[kChunk];
    for (int x = x0; x < x1; x += kChunk) {
        int n = std::min(kChunk, x1 - x);
        TexelOffsets(job, y, x, n, offsets);
        for (int i = 0; i < n; ++i) {
            uint32_t texel = job.texels[offsets[i]];
            uint32_t a = Format::Alpha(texel) ? job.constantAlpha : 0;
            if constexpr (mode == BlendMode::kAlpha) {
                if (a == 0) continue;
            }
            Put<Target, mode>(&row[x + i], tables.red[Format::RedField(texel)],
                              tables.green[Format::GreenField(texel)],
                              tables.blue[Format::BlueField(texel)], a, *job.state);
        }
    }
}

// Constant colour, no texture.
template <class Target, BlendMode mode>
void SpanConstantUntextured(const SpanJob& job, int y, int x0, int x1) {
    typename Target::Pixel* row = Target::Row(*job.target, y);
    const Color& c = job.constantColor;
    if constexpr (mode == BlendMode::kReplace) {
        std::fill(row + x0, row + x1, Target::Pack(c.r, c.g, c.b));
    } else {
        for (int x = x0; x < x1; ++x) Put<Target, mode>(&row[x], c.r, c.g, c.b, c.a, *job.state);
    }
}

// The general path: every attribute interpolated per pixel.
template <class Format>
inline Color Shade(const SpanJob& job, const Color& texel, float x, const float* diffuseRow,
                   const float* specularRow, bool isSpecular) {
    uint32_t dr = ToByte(diffuseRow[0] + job.diffuse[0].dx * x);
    uint32_t dg = ToByte(diffuseRow[1] + job.diffuse[1].dx * x);
    uint32_t db = ToByte(diffuseRow[2] + job.diffuse[2].dx * x);
    uint32_t da = ToByte(diffuseRow[3] + job.diffuse[3].dx * x);
    uint32_t sr = 0, sg = 0, sb = 0;
    if (isSpecular) {
        sr = ToByte(specularRow[0] + job.specular[0].dx * x);
        sg = ToByte(specularRow[1] + job.specular[1].dx * x);
        sb = ToByte(specularRow[2] + job.specular[2].dx * x);
    }
    return {std::min(255u, Mul255(texel.r, dr) + sr), std::min(255u, Mul255(texel.g, dg) + sg),
            std::min(255u, Mul255(texel.b, db) + sb), Mul255(texel.a, da)};
}

template <class Target, class Format, BlendMode mode>
void SpanGeneral(const SpanJob& job, int y, int x0, int x1) {
    typename Target::Pixel* row = Target::Row(*job.target, y);
    float diffuseRow[4], specularRow[3];
    for (int i = 0; i < 4; ++i) diffuseRow[i] = job.diffuse[i].Row(y);
    for (int i = 0; i < 3; ++i) specularRow[i] = job.specular[i].Row(y);
    bool isSpecular = job.state->isSpecularEnabled;
    int32_t offsets[kChunk];
    for (int x = x0; x < x1; x += kChunk) {
        int n = std::min(kChunk, x1 - x);
        if constexpr (!std::is_same_v<Format, NoTexture>) TexelOffsets(job, y, x, n, offsets);
        for (int i = 0; i < n; ++i) {
            Color texel{255, 255, 255, 255};
            if constexpr (!std::is_same_v<Format, NoTexture>) texel = Fetch<Format>(job.texels[offsets[i]]);
            Color c = Shade<Format>(job, texel, float(x + i), diffuseRow, specularRow, isSpecular);
            Put<Target, mode>(&row[x + i], c.r, c.g, c.b, c.a, *job.state);
        }
    }
}

template <class Target, class Format>
SpanFunction PickGeneral(BlendMode mode) {
    switch (mode) {
    case BlendMode::kReplace: return SpanGeneral<Target, Format, BlendMode::kReplace>;
    case BlendMode::kAlpha: return SpanGeneral<Target, Format, BlendMode::kAlpha>;
    case BlendMode::kAdd: return SpanGeneral<Target, Format, BlendMode::kAdd>;
    default: return SpanGeneral<Target, Format, BlendMode::kGeneral>;
    }
}

template <class Target, class Format>
SpanFunction PickConstantTextured(BlendMode mode) {
    switch (mode) {
    case BlendMode::kReplace: return SpanConstantTextured<Target, Format, BlendMode::kReplace>;
    case BlendMode::kAlpha: return SpanConstantTextured<Target, Format, BlendMode::kAlpha>;
    case BlendMode::kAdd: return SpanConstantTextured<Target, Format, BlendMode::kAdd>;
    default: return SpanConstantTextured<Target, Format, BlendMode::kGeneral>;
    }
}

template <class Target>
SpanFunction PickConstantUntextured(BlendMode mode) {
    switch (mode) {
    case BlendMode::kReplace: return SpanConstantUntextured<Target, BlendMode::kReplace>;
    case BlendMode::kAlpha: return SpanConstantUntextured<Target, BlendMode::kAlpha>;
    case BlendMode::kAdd: return SpanConstantUntextured<Target, BlendMode::kAdd>;
    default: return SpanConstantUntextured<Target, BlendMode::kGeneral>;
    }
}

enum class Kernel { kGeneral, kConstantTextured, kConstantUntextured };

template <class Target>
SpanFunction PickForTarget(Kernel kernel, const Surface* texture, BlendMode mode) {
    bool isRgb565 = texture && texture->Desc().format == kFormatR5G6B5;
    switch (kernel) {
    case Kernel::kConstantTextured:
        return isRgb565 ? PickConstantTextured<Target, TextureR5G6B5>(mode)
                        : PickConstantTextured<Target, TextureA1R5G5B5>(mode);
    case Kernel::kConstantUntextured: return PickConstantUntextured<Target>(mode);
    default:
        if (!texture) return PickGeneral<Target, NoTexture>(mode);
        return isRgb565 ? PickGeneral<Target, TextureR5G6B5>(mode)
                        : PickGeneral<Target, TextureA1R5G5B5>(mode);
    }
}

SpanFunction Pick(const DrawState& state, Kernel kernel, BlendMode mode) {
    return state.target->IsWide() ? PickForTarget<WideTarget>(kernel, state.texture, mode)
                                  : PickForTarget<Rgb565Target>(kernel, state.texture, mode);
}

template <class Format>
void BuildTables(Rasterizer::ColorTables& tables, const Color& d, const Color& s) {
    for (uint32_t f = 0; f < 64; ++f) {
        tables.red[f] = uint8_t(std::min(255u, Mul255(Format::ExpandRed(f & 31), d.r) + s.r));
        tables.green[f] = uint8_t(std::min(255u, Mul255(Format::ExpandGreen(f & 63), d.g) + s.g));
        tables.blue[f] = uint8_t(std::min(255u, Mul255(Format::ExpandBlue(f & 31), d.b) + s.b));
    }
}

}  // namespace

void Rasterizer::FillRect(Surface& target, const Rect& rect, uint32_t color) {
    Rect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, target.Width()),
           std::min(rect.bottom, target.Height())};
    Color c = Unpack(color);
    for (int y = r.top; y < r.bottom; ++y) {
        if (target.IsWide()) {
            uint32_t* row = target.Row32(y);
            std::fill(row + r.left, row + std::max(r.left, r.right), WideTarget::Pack(c.r, c.g, c.b));
        } else {
            uint16_t* row = target.Row16(y);
            std::fill(row + r.left, row + std::max(r.left, r.right), Rgb565Target::Pack(c.r, c.g, c.b));
        }
    }
}

void Rasterizer::DrawTriangle(const DrawState& state, const Vertex& a, const Vertex& b,
                              const Vertex& c) {
    const Vertex* v[3] = {&a, &b, &c};
    for (const Vertex* p : v)
        if (!IsUsable(p->x) || !IsUsable(p->y)) return;
    int64_t fx[3], fy[3];
    for (int i = 0; i < 3; ++i) {
        fx[i] = std::llround(double(v[i]->x) * kSubpixels);
        fy[i] = std::llround(double(v[i]->y) * kSubpixels);
    }
    // det > 0: clockwise on the screen (y grows downward).
    int64_t det = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fx[2] - fx[0]) * (fy[1] - fy[0]);
    if (det == 0) return;
    if (state.cullMode == kCullClockwise && det > 0) return;
    if (state.cullMode == kCullCounterClockwise && det < 0) return;
    if (det < 0) {
        std::swap(v[1], v[2]);
        std::swap(fx[1], fx[2]);
        std::swap(fy[1], fy[2]);
        det = -det;
    }

    int64_t minY = std::min({fy[0], fy[1], fy[2]}), maxY = std::max({fy[0], fy[1], fy[2]});
    int64_t firstRow = std::max<int64_t>(FloorDiv(minY + kSubpixels - 1, kSubpixels), state.scissor.top);
    int64_t lastRow = std::min<int64_t>(FloorDiv(maxY, kSubpixels), state.scissor.bottom - 1);
    if (firstRow > lastRow || state.scissor.left >= state.scissor.right) return;

    Triangle tri;
    for (int i = 0; i < 3; ++i) {
        tri.x[i] = double(fx[i]) / kSubpixels;
        tri.y[i] = double(fy[i]) / kSubpixels;
    }
    tri.det = double(det) / double(kSubpixels * kSubpixels);

    SpanJob job;
    job.state = &state;
    job.target = state.target;
    Color d[3], s[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = Unpack(v[i]->diffuse);
        s[i] = state.isSpecularEnabled ? Unpack(v[i]->specular) : Color{0, 0, 0, 0};
    }
    if (state.texture) {
        const Surface& texture = *state.texture;
        job.texels = texture.Row16(0);
        job.textureWidth = texture.Width();
        job.lastColumn = float(texture.Width() - 1);
        job.lastRow = float(texture.Height() - 1);
        float w = float(texture.Width()), h = float(texture.Height());
        job.s = tri.Make(v[0]->u * w, v[1]->u * w, v[2]->u * w);
        job.t = tri.Make(v[0]->v * h, v[1]->v * h, v[2]->v * h);
    }

    auto sameRgb = [](const Color& x, const Color& y) { return x.r == y.r && x.g == y.g && x.b == y.b; };
    bool isConstant = sameRgb(d[0], d[1]) && sameRgb(d[0], d[2]) && d[0].a == d[1].a &&
                      d[0].a == d[2].a && sameRgb(s[0], s[1]) && sameRgb(s[0], s[2]);
    Kernel kernel = Kernel::kGeneral;
    BlendMode mode = BlendMode::kGeneral;
    if (areFastPathsEnabled) {
        mode = ModeOf(state);
        if (isConstant) kernel = state.texture ? Kernel::kConstantTextured : Kernel::kConstantUntextured;
    }
    if (kernel == Kernel::kConstantTextured) {
        uint32_t format = state.texture->Desc().format;
        uint32_t key[3] = {format, v[0]->diffuse & 0x00FFFFFF, state.isSpecularEnabled ? v[0]->specular & 0x00FFFFFF : 0};
        if (!std::equal(key, key + 3, tables.key)) {
            if (format == kFormatR5G6B5) BuildTables<TextureR5G6B5>(tables, d[0], s[0]);
            else BuildTables<TextureA1R5G5B5>(tables, d[0], s[0]);
            std::copy(key, key + 3, tables.key);
        }
        job.tables = &tables;
        job.constantAlpha = d[0].a;
    } else if (kernel == Kernel::kConstantUntextured) {
        job.constantColor = {std::min(255u, d[0].r + s[0].r), std::min(255u, d[0].g + s[0].g),
                             std::min(255u, d[0].b + s[0].b), d[0].a};
    } else {
        job.diffuse[0] = tri.Make(d[0].r, d[1].r, d[2].r);
        job.diffuse[1] = tri.Make(d[0].g, d[1].g, d[2].g);
        job.diffuse[2] = tri.Make(d[0].b, d[1].b, d[2].b);
        job.diffuse[3] = tri.Make(d[0].a, d[1].a, d[2].a);
        job.specular[0] = tri.Make(s[0].r, s[1].r, s[2].r);
        job.specular[1] = tri.Make(s[0].g, s[1].g, s[2].g);
        job.specular[2] = tri.Make(s[0].b, s[1].b, s[2].b);
    }
    SpanFunction span = Pick(state, kernel, mode);

    Edge edges[3] = {MakeEdge(fx[0], fy[0], fx[1], fy[1], firstRow),
                     MakeEdge(fx[1], fy[1], fx[2], fy[2], firstRow),
                     MakeEdge(fx[2], fy[2], fx[0], fy[0], firstRow)};
    for (int64_t y = firstRow; y <= lastRow; ++y) {
        int64_t left = state.scissor.left, right = state.scissor.right - 1;
        bool isInside = true;
        for (Edge& edge : edges) {
            if (edge.kind == Edge::kLeft) left = std::max(left, edge.q);
            else if (edge.kind == Edge::kRight) right = std::min(right, edge.q);
            else isInside = isInside && edge.value >= 0;
            edge.Next();
        }
        if (isInside && left <= right) span(job, int(y), int(left), int(right + 1));
    }
}

void Rasterizer::DrawLine(const DrawState& state, const Vertex& a, const Vertex& b) {
    if (!IsUsable(a.x) || !IsUsable(a.y) || !IsUsable(b.x) || !IsUsable(b.y)) return;
    int64_t x0 = int64_t(std::floor(double(a.x) + 0.5)), y0 = int64_t(std::floor(double(a.y) + 0.5));
    int64_t x1 = int64_t(std::floor(double(b.x) + 0.5)), y1 = int64_t(std::floor(double(b.y) + 0.5));
    int64_t dx = x1 - x0, dy = y1 - y0;
    int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
    if (steps == 0) return;

    // Only the steps whose major coordinate lies inside the scissor rectangle.
    bool isXMajor = std::llabs(dx) >= std::llabs(dy);
    int64_t start = isXMajor ? x0 : y0, sign = (isXMajor ? dx : dy) > 0 ? 1 : -1;
    int64_t low = isXMajor ? state.scissor.left : state.scissor.top;
    int64_t high = (isXMajor ? state.scissor.right : state.scissor.bottom) - 1;
    int64_t first = 0, last = steps - 1;
    if (sign > 0) {
        first = std::max(first, low - start);
        last = std::min(last, high - start);
    } else {
        first = std::max(first, start - high);
        last = std::min(last, start - low);
    }

    Color da = Unpack(a.diffuse), db = Unpack(b.diffuse);
    Color sa = Unpack(a.specular), sb = Unpack(b.specular);
    float w = state.texture ? float(state.texture->Width()) : 1.0f;
    float h = state.texture ? float(state.texture->Height()) : 1.0f;
    BlendMode mode = areFastPathsEnabled ? ModeOf(state) : BlendMode::kGeneral;
    auto lerp = [](float p, float q, float t) { return p + (q - p) * t; };
    for (int64_t i = first; i <= last; ++i) {
        int64_t x = x0 + FloorDiv(2 * i * dx + steps, 2 * steps);
        int64_t y = y0 + FloorDiv(2 * i * dy + steps, 2 * steps);
        if (x < state.scissor.left || x >= state.scissor.right || y < state.scissor.top ||
            y >= state.scissor.bottom)
            continue;
        float t = float(i) / float(steps);
        Color texel{255, 255, 255, 255};
        if (state.texture) {
            const Surface& texture = *state.texture;
            int column = ToTexel(lerp(a.u * w, b.u * w, t), w - 1);
            int row = ToTexel(lerp(a.v * h, b.v * h, t), h - 1);
            uint32_t value = texture.Row16(row)[column];
            texel = texture.Desc().format == kFormatR5G6B5 ? Fetch<TextureR5G6B5>(value)
                                                            : Fetch<TextureA1R5G5B5>(value);
        }
        uint32_t sr = 0, sg = 0, sbl = 0;
        if (state.isSpecularEnabled) {
            sr = ToByte(lerp(float(sa.r), float(sb.r), t));
            sg = ToByte(lerp(float(sa.g), float(sb.g), t));
            sbl = ToByte(lerp(float(sa.b), float(sb.b), t));
        }
        uint32_t r = std::min(255u, Mul255(texel.r, ToByte(lerp(float(da.r), float(db.r), t))) + sr);
        uint32_t g = std::min(255u, Mul255(texel.g, ToByte(lerp(float(da.g), float(db.g), t))) + sg);
        uint32_t bl = std::min(255u, Mul255(texel.b, ToByte(lerp(float(da.b), float(db.b), t))) + sbl);
        uint32_t al = Mul255(texel.a, ToByte(lerp(float(da.a), float(db.a), t)));
        auto put = [&](auto target, auto* pixel) {
            using Target = decltype(target);
            switch (mode) {
            case BlendMode::kReplace: Put<Target, BlendMode::kReplace>(pixel, r, g, bl, al, state); break;
            case BlendMode::kAlpha: Put<Target, BlendMode::kAlpha>(pixel, r, g, bl, al, state); break;
            case BlendMode::kAdd: Put<Target, BlendMode::kAdd>(pixel, r, g, bl, al, state); break;
            default: Put<Target, BlendMode::kGeneral>(pixel, r, g, bl, al, state); break;
            }
        };
        if (state.target->IsWide()) put(WideTarget{}, &state.target->Row32(int(y))[x]);
        else put(Rgb565Target{}, &state.target->Row16(int(y))[x]);
    }
}

}  // namespace gfx
