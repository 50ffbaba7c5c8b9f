/*
 * Turns the VDP1 command held in `command` into a coloured quad and hands it to AddQuad. Lines,
 * polylines and polygons set their vertices and pass through ColorUntextured; the three sprite
 * commands pass through FinishSprite, which also finds a texture. Both paths meet in Paint, which
 * writes the vertex colours, flat or from a Gouraud table in VDP1 memory. The clipping and local
 * coordinate commands draw nothing: they change members that later commands read, so commands must
 * run in the order they were listed.
 */
#include "vdp1/vdp1_renderer.h"

#include "vdp2/vdp2.h"

// Coordinates: a command value plus the local offset of its axis, wrapped to signed 16 bits,
// times the axis's scale. Lines and polylines keep the product; polygons and sprites
// truncate it toward zero and wrap it to 16 bits again, then widen their far edges by the
// rules of each command so that neighbouring quads meet when the picture is scaled up.

namespace {

// Going through uint16_t keeps the low 16 bits, so 40000 becomes -25536 and a sum past 32767 comes
// back at the negative end.
int32_t Wrap16(int32_t value) { return int16_t(uint16_t(value)); }
int32_t Signed(uint16_t value) { return int16_t(value); }

float Scaled(int32_t value, int16_t local, float scale) { return float(Wrap16(value + local)) * scale; }
int32_t Truncated(int32_t value, int16_t local, float scale) {
    // The cast drops the fraction toward zero: value 10, local 5 and scale 1.5 give 22.5, stored
    // as 22; -22.5 gives -22.
    return Wrap16(int32_t(Scaled(value, local, scale)));
}

// The larger of two coordinates (the first when they are equal) moves by `amount`.
void GrowLarger(int32_t& first, int32_t& second, float amount) {
    int32_t& larger = first >= second ? first : second;
    // The sum is truncated again but not wrapped: 22 grown by 1.5 becomes 23.
    larger = int32_t(float(larger) + amount);
}

// Both colours and the texture coordinates start at 0; Paint must fill in the colours before the
// quad is queued.
gfx::Vertex At(float x, float y) { return gfx::Vertex{x, y, 0.0f, 1.0f, 0, 0, 0.0f, 0.0f}; }

// How a command's vertices are coloured: the diffuse alpha and base channels, the specular
// colour without Gouraud shading and the specular alpha with it.
struct VertexPaint {
    uint32_t alpha;
    uint32_t red, green, blue;
    // A whole ARGB word, while the field after it is a bare 0 to 255 alpha that Argb shifts into
    // place.
    uint32_t plainSpecular;
    uint32_t shadedSpecularAlpha;
};

// The channels are not masked, so each must lie in 0 to 255 or it spills into its neighbour.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// One channel of a Gouraud word: t = (g - 16) x 8 lightens through the specular colour and
// darkens the diffuse colour, which stops at 0.
void ShadeChannel(uint32_t gouraud, uint32_t base, uint32_t& diffuse, uint32_t& specular) {
    // Only the low five bits count, so callers shift the channel they want down first. t runs from
    // -128 (g = 0) through 0 (g = 16) to 120 (g = 31).
    const int32_t t = (int32_t(gouraud & 0x1F) - 16) * 8;
    if (t > 0) {
        specular = uint32_t(t);
        diffuse = base;
    } else {
        specular = 0;
        // The comparison keeps the unsigned result from wrapping below 0: base 0xFF with t = -128
        // gives 127, base 64 gives 0.
        diffuse = -t < int32_t(base) ? uint32_t(int32_t(base) + t) : 0;
    }
}

}  // namespace

// Splits a colour word by the sprite type in SPCTL into list index and colour calculation index,
// and leaves only the colour bits in `code`. For type 0, 0x4923 gives list 1, calculation index 1
// and code 0x123.
void Vdp1Renderer::DecodeSpriteColor(SpriteQuad& quad, uint32_t& code) const {
    struct Split {
        // A width of 0 bits makes the field's mask 0, so that index is always 0. In the 8-bit
        // types the colour mask 0xFF overlaps the index bits, which therefore stay part of the
        // colour code.
        uint8_t prShift, prBits, ccShift, ccBits;
        uint16_t mask;
    };
    static constexpr Split kTypes[16] = {
        {14, 2, 11, 3, 0x7FF}, {13, 3, 11, 2, 0x7FF}, {14, 1, 11, 3, 0x7FF}, {13, 2, 11, 2, 0x7FF},
        {13, 2, 10, 3, 0x3FF}, {12, 3, 11, 1, 0x7FF}, {12, 3, 10, 2, 0x3FF}, {12, 3, 9, 3, 0x1FF},
        {7, 1, 0, 0, 0xFF},    {7, 1, 6, 1, 0xFF},    {6, 2, 0, 0, 0xFF},    {0, 0, 6, 2, 0xFF},
        {7, 1, 0, 0, 0xFF},    {7, 1, 6, 1, 0xFF},    {6, 2, 0, 0, 0xFF},    {0, 0, 6, 2, 0xFF},
    };
    const Split& split = kTypes[Vdp2Reg(Vdp2Register::SPCTL) & 0xF];
    quad.listIndex = uint8_t((code >> split.prShift) & ((1u << split.prBits) - 1));
    quad.colorCalcIndex = uint8_t((code >> split.ccShift) & ((1u << split.ccBits) - 1));
    // Cleared on every decode, so a caller that wants the bit set must set it afterwards, as
    // ColorUntextured does for lines.
    quad.colorDataMsb = 0;
    code &= split.mask;
}

namespace {

void Paint(SpriteQuad& quad, int count, const VertexPaint& paint, bool isGouraud, const Vdp1& vdp1,
           uint16_t grda) {
    for (int i = 0; i < count; ++i) {
        gfx::Vertex& v = quad.vertices[i];
        if (!isGouraud) {
            v.diffuse = Argb(paint.alpha, paint.red, paint.green, paint.blue);
            v.specular = paint.plainSpecular;
            continue;
        }
        // One 16-bit word per vertex, in vertex order: a CMDGRDA of 0x100 puts them at 0x800,
        // 0x802, 0x804 and 0x806. The vertices must therefore stand in the command's corner order.
        const uint32_t word = vdp1.ReadVram(uint32_t(grda) * 8 + 2 * uint32_t(i), 1);
        uint32_t dr, dg, db, sr, sg, sb;
        ShadeChannel(word, paint.red, dr, sr);
        ShadeChannel(word >> 5, paint.green, dg, sg);
        ShadeChannel(word >> 10, paint.blue, db, sb);
        v.diffuse = Argb(paint.alpha, dr, dg, db);
        v.specular = Argb(paint.shadedSpecularAlpha, sr, sg, sb);
    }
}

}  // namespace

// Colours a polygon, polyline or line; false when a palette colour decodes to code 0, which
// draws nothing.
void Vdp1Renderer::ColorUntextured(SpriteQuad& quad, bool isPolygon) {
    const uint16_t colr = command.CMDCOLR;
    const uint32_t mode = command.CMDPMOD & 3;
    VertexPaint paint{0xFF, 0, 0, 0, 0, 0xFF};
    // An RGB colour, red in the low bits; times 8 takes 31 to 248. Nothing is decoded here, so the
    // quad keeps the list index it was created with.
    if (colr & 0x8000) {
        paint.red = (colr & 0x1F) * 8u;
        paint.green = ((colr >> 5) & 0x1F) * 8u;
        paint.blue = ((colr >> 10) & 0x1F) * 8u;
        if (!isPolygon) {
            paint.alpha = mode != 0 ? 0x80 : 0xFF;
        } else {
            static constexpr uint32_t kAlphas[4] = {0xFF, 0x80, 0x80, 0x40};
            paint.alpha = kAlphas[mode];
            // These two tests override the table, so a mode 3 polygon goes from 0x40 to 0x80.
            if (command.CMDPMOD & 0x100) paint.alpha = 0x80;
            if (Vdp2Reg(Vdp2Register::SDCTL) & 0x100) paint.alpha = 0x80;
        }
    } else {
        uint32_t code = colr;
        DecodeSpriteColor(quad, code);
        // The test comes after masking: in type 0, 0xC000 has priority bits but no colour bits,
        // and is dropped too.
        if (code == 0) return;
        const uint16_t entry = ColorCacheEntry(PaletteIndex(code));
        // Colour cache entries hold red in the high bits and blue in the low ones, the reverse of
        // the command's RGB word.
        paint.red = ((entry >> 10) & 0x1F) * 8u;
        paint.green = ((entry >> 5) & 0x1F) * 8u;
        paint.blue = (entry & 0x1F) * 8u;
        if (isPolygon) {
            if ((entry & 0x8000) && (Vdp2Reg(Vdp2Register::SDCTL) & 0x100)) paint.alpha = 0x80;
        } else {
            // ApplySpriteColorCalc reads this bit to decide whether the quad takes part in colour
            // calculation; a palette polygon leaves it 0.
            quad.colorDataMsb = uint8_t(entry >> 15);
        }
    }
    const int count = quad.kind == SpriteQuad::kLine ? 2 : 4;
    // vdp1 is dereferenced even without Gouraud shading, so it must be set before a drawing
    // command runs.
    Paint(quad, count, paint, command.CMDPMOD & 4, *vdp1, command.CMDGRDA);
    AddQuad(quad);
}

void Vdp1Renderer::DrawLine() {
    SpriteQuad quad;
    // Set before ColorUntextured, which takes the vertex count from it: two for a line, four
    // otherwise.
    quad.kind = SpriteQuad::kLine;
    const bool isPoint = command.CMDXA == command.CMDXB && command.CMDYA == command.CMDYB;
    // A line of no length still shows as one unit in x and y.
    const float extra = isPoint ? 1.0f : 0.0f;
    quad.vertices[0] = At(Scaled(Signed(command.CMDXA), localX, scaleX), Scaled(Signed(command.CMDYA), localY, scaleY));
    // The extra unit is added before scaling, so a point at 5 with scale 2 runs from 10 to 12.
    quad.vertices[1] = At((float(Wrap16(Signed(command.CMDXB) + localX)) + extra) * scaleX,
                          (float(Wrap16(Signed(command.CMDYB) + localY)) + extra) * scaleY);
    ColorUntextured(quad, false);
}

void Vdp1Renderer::DrawPolyline() {
    SpriteQuad quad;
    quad.kind = SpriteQuad::kPolyline;
    const uint16_t xs[4] = {command.CMDXA, command.CMDXB, command.CMDXC, command.CMDXD};
    const uint16_t ys[4] = {command.CMDYA, command.CMDYB, command.CMDYC, command.CMDYD};
    // The corners stay in command order because DrawQuadList joins each to the next and the last
    // back to the first.
    for (int i = 0; i < 4; ++i)
        quad.vertices[i] = At(Scaled(Signed(xs[i]), localX, scaleX), Scaled(Signed(ys[i]), localY, scaleY));
    ColorUntextured(quad, false);
}

// The quad of a command's four corners A, B, C, D, truncated after the local offset and the
// scale; while a scale enlarges, the far edges grow by growX and growY.
SpriteQuad Vdp1Renderer::FourCornerQuad(float growX, float growY) const {
    int32_t xa = Truncated(Signed(command.CMDXA), localX, scaleX), ya = Truncated(Signed(command.CMDYA), localY, scaleY);
    int32_t xb = Truncated(Signed(command.CMDXB), localX, scaleX), yb = Truncated(Signed(command.CMDYB), localY, scaleY);
    int32_t xc = Truncated(Signed(command.CMDXC), localX, scaleX), yc = Truncated(Signed(command.CMDYC), localY, scaleY);
    int32_t xd = Truncated(Signed(command.CMDXD), localX, scaleX), yd = Truncated(Signed(command.CMDYD), localY, scaleY);
    if (scaleX > 1.0f) {
        // A and C are opposite corners, as are D and B, so growing the larger of each pair finds
        // the far edge even when the shape is mirrored. With A and D at 10, B and C at 20 and
        // growX 2, B and C move to 22.
        GrowLarger(xa, xc, growX);
        GrowLarger(xd, xb, growX);
    }
    if (scaleY > 1.0f) {
        GrowLarger(ya, yc, growY);
        GrowLarger(yd, yb, growY);
    }
    SpriteQuad quad;
    quad.vertices[0] = At(float(xa), float(ya));
    quad.vertices[1] = At(float(xb), float(yb));
    quad.vertices[2] = At(float(xc), float(yc));
    quad.vertices[3] = At(float(xd), float(yd));
    return quad;
}

void Vdp1Renderer::DrawPolygon() {
    // Growing by scaleX covers the whole last dot: at scale 2 a corner at dot 9 lands on 18 and
    // grows to 20. Downwards the edge grows by a single pixel.
    SpriteQuad quad = FourCornerQuad(scaleX, 1.0f);
    ColorUntextured(quad, true);
}

void Vdp1Renderer::FinishSprite(SpriteQuad& quad, uint32_t width, uint32_t height, bool force,
                                uint32_t baseChannel) {
    quad.key[0] = command.CMDCOLR;
    quad.key[1] = command.CMDSRCA;
    // Must precede the rest: it sets the slot whose size is read below, and converting or checking
    // the pattern sets the list index AddQuad routes by. If it yields no slot, the quad is still
    // queued and drawn untextured.
    AcquireTexture(quad, width, height, force);
    float uMax = 1.0f, vMax = 1.0f;
    if (quad.textureSlot >= 0) {
        const TextureCacheEntry& entry = cache[size_t(quad.textureSlot)];
        // The texture may be larger than the pattern, so the coordinates stop at the pattern's
        // edge: 24 texels in a 32-wide texture give 0.75.
        uMax = float(width) / float(entry.width);
        vMax = float(height) / float(entry.height);
    }
    static constexpr int kCorners[4][4][2] = {
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}},  // as stored
        {{1, 0}, {0, 0}, {0, 1}, {1, 1}},  // horizontal flip
        {{0, 1}, {1, 1}, {1, 0}, {0, 0}},  // vertical flip
        {{1, 1}, {0, 1}, {0, 0}, {1, 0}},  // both
    };
    // Flipping exchanges texture coordinates and leaves the vertices alone, so the quad covers the
    // same pixels either way.
    const int direction = (command.CMDCTRL >> 4) & 3;
    for (int i = 0; i < 4; ++i) {
        quad.vertices[i].u = kCorners[direction][i][0] ? uMax : 0.0f;
        quad.vertices[i].v = kCorners[direction][i][1] ? vMax : 0.0f;
    }
    const uint32_t pmod = command.CMDPMOD;
    const uint32_t mode = pmod & 3;
    const uint32_t alpha = (pmod & 0x100) || mode == 1 || mode == 3 ? 0x80 : 0xFF;
    // The plain specular word has alpha but no colour, and PixelWeight ignores that alpha, so an
    // unshaded sprite is not charged as shaded.
    const VertexPaint paint{alpha, baseChannel, baseChannel, baseChannel, alpha << 24, alpha};
    Paint(quad, 4, paint, pmod & 4, *vdp1, command.CMDGRDA);
    AddQuad(quad);
}

namespace {

// The width is stored in units of 8 dots and the height in single dots: 0x0210 is 16 by 16.
uint32_t SpriteWidth(uint16_t size) { return ((size >> 8) & 0x3F) * 8u; }
uint32_t SpriteHeight(uint16_t size) { return size & 0xFFu; }

// Normal and distorted sprites are half as bright in half-luminance mode; the scaled sprite
// is always drawn white.
uint32_t SpriteBase(uint16_t pmod) { return (pmod & 3) == 2 ? 0x88 : 0xFF; }

}  // namespace

void Vdp1Renderer::DrawNormalSprite() {
    const uint32_t w = SpriteWidth(command.CMDSIZE), h = SpriteHeight(command.CMDSIZE);
    const int32_t xa = Signed(command.CMDXA), ya = Signed(command.CMDYA);
    const int32_t left = Truncated(xa, localX, scaleX), top = Truncated(ya, localY, scaleY);
    // The size is added before scaling, so this edge truncates just as a neighbour's left edge
    // does. At scale 1.5, a sprite at 5 of width 8 ends at 19, where one at 13 begins; the extra
    // pixel below overlaps that seam.
    int32_t right = Truncated(xa + int32_t(w), localX, scaleX);
    int32_t bottom = Truncated(ya + int32_t(h), localY, scaleY);
    if (scaleX > 1.0f) ++right;
    if (scaleY > 1.0f) ++bottom;
    SpriteQuad quad;
    quad.vertices[0] = At(float(left), float(top));
    quad.vertices[1] = At(float(right), float(top));
    quad.vertices[2] = At(float(right), float(bottom));
    quad.vertices[3] = At(float(left), float(bottom));
    FinishSprite(quad, w, h, isNormalSpriteCheck, SpriteBase(command.CMDPMOD));
}

void Vdp1Renderer::DrawScaledSprite() {
    const int zoom = (command.CMDCTRL >> 8) & 0xF;
    const int32_t xa = Signed(command.CMDXA), ya = Signed(command.CMDYA);
    const int32_t xb = Signed(command.CMDXB), yb = Signed(command.CMDYB);
    int32_t x1 = xa, x2 = Signed(command.CMDXC), y1 = ya, y2 = Signed(command.CMDYC);
    // With zoom 0, A and C are opposite corners. Otherwise A is the zoom point and B holds the
    // width and height.
    if (zoom != 0) {
        // Bits 1-0 place the zoom point left, centre or right; bits 3-2 upper, centre or
        // lower. A zero field names no point and draws nothing.
        const int horizontal = zoom & 3, vertical = zoom >> 2;
        if (horizontal == 0 || vertical == 0) return;
        // With xa 100 and xb 40, the box spans 100 to 140, 80 to 120 or 60 to 100. Halves are
        // whole numbers, so a centred width of 7 spans 6. Element 0 only fills the place of the
        // field value rejected above.
        const int32_t xLeft[4] = {0, xa, xa - xb / 2, xa - xb};
        const int32_t xRight[4] = {0, xa + xb, xa + xb / 2, xa};
        const int32_t yTop[4] = {0, ya, ya - yb / 2, ya - yb};
        const int32_t yBottom[4] = {0, ya + yb, ya + yb / 2, ya};
        x1 = xLeft[horizontal];
        x2 = xRight[horizontal];
        y1 = yTop[vertical];
        y2 = yBottom[vertical];
    }
    x1 = Truncated(x1, localX, scaleX);
    x2 = Truncated(x2, localX, scaleX);
    y1 = Truncated(y1, localY, scaleY);
    y2 = Truncated(y2, localY, scaleY);
    SpriteQuad quad;
    quad.vertices[0] = At(float(x1), float(y1));
    quad.vertices[1] = At(float(x2), float(y1));
    quad.vertices[2] = At(float(x2), float(y2));
    quad.vertices[3] = At(float(x1), float(y2));
    if (scaleX > 1.0f) {
        // Vertices 0 and 3 share x1, 1 and 2 share x2. A negative width puts x1 on the right, so
        // the pixel goes to whichever pair is the right edge.
        const bool isMirrored = !(x1 < x2);
        for (int i : {isMirrored ? 0 : 1, isMirrored ? 3 : 2}) quad.vertices[i].x += 1.0f;
    }
    if (scaleY > 1.0f) {
        // Likewise for the lower edge: vertices 2 and 3 when y2 is below y1, 0 and 1 when y1 is
        // below y2.
        const int first = y1 < y2 ? 2 : 0;
        const int second = y1 < y2 ? 3 : y1 > y2 ? 1 : 3;
        quad.vertices[first].y += 1.0f;
        quad.vertices[second].y += 1.0f;
    }
    FinishSprite(quad, SpriteWidth(command.CMDSIZE), SpriteHeight(command.CMDSIZE), isScaledSpriteCheck, 0xFF);
}

void Vdp1Renderer::DrawDistortedSprite() {
    // The reverse of DrawPolygon: one pixel across, a whole scaled dot down.
    SpriteQuad quad = FourCornerQuad(1.0f, scaleY);
    FinishSprite(quad, SpriteWidth(command.CMDSIZE), SpriteHeight(command.CMDSIZE), isDistortedSpriteCheck,
                 SpriteBase(command.CMDPMOD));
}

void Vdp1Renderer::SetUserClipping() {
    const int x1 = command.CMDXA & 0x3FF, y1 = command.CMDYA & 0x1FF;
    // The command's lower right corner is inclusive; adding 1 makes the edges exclusive, so 319
    // becomes 320.
    const int x2 = (command.CMDXC & 0x3FF) + 1, y2 = (command.CMDYC & 0x1FF) + 1;
    // A rectangle over the whole frame buffer clips nothing.
    if (x1 == 0 && y1 == 0 && x2 >= int(frameBufferWidth) - 1 && y2 >= int(frameBufferHeight) - 1) {
        isUserClipActive = false;
        // These edges stay in frame buffer dots, while an active rectangle is kept in output
        // pixels.
        userClipLeft = x1;
        userClipTop = y1;
        userClipRight = x2;
        userClipBottom = y2;
        return;
    }
    userClipLeft = int(float(x1) * scaleX);
    userClipTop = int(float(y1) * scaleY);
    userClipRight = int(float(x2) * scaleX);
    userClipBottom = int(float(y2) * scaleY);
    // Set even without a render target, since AddQuad needs it to record each quad's clip mode.
    isUserClipActive = true;
    if (!renderTarget) return;
    const float width = float(renderTarget->Desc().width), height = float(renderTarget->Desc().height);
    const float xs[4] = {float(userClipLeft), float(userClipRight), float(userClipRight), float(userClipLeft)};
    const float ys[4] = {float(userClipTop), float(userClipTop), float(userClipBottom), float(userClipBottom)};
    // Dividing by the target's real size maps each pixel onto itself: x 160 in a 512-wide texture
    // gives 0.3125.
    for (int i = 0; i < 4; ++i) userClipQuad[i] = gfx::Vertex{xs[i], ys[i], 0.0f, 1.0f, 0xFFFFFFFF, 0, xs[i] / width, ys[i] / height};
}

void Vdp1Renderer::SetSystemClipping() {
    // Rounds to the nearest pixel, where user clipping truncates: 319 at scale 1.5 is 478.5 and
    // becomes 479.
    systemClipX = int(float(command.CMDXC & 0x3FF) * scaleX + 0.5f);
    systemClipY = int(float(command.CMDYC & 0x1FF) * scaleY + 0.5f);
}

void Vdp1Renderer::SetLocalCoordinates() {
    // Kept signed and unscaled, so 0xFFF0 moves later shapes 16 dots left; the scale is applied
    // after the addition. The clipping commands do not add it.
    localX = int16_t(command.CMDXA);
    localY = int16_t(command.CMDYA);
}
