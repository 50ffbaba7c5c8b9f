#include "vdp1/vdp1_renderer.h"

#include <algorithm>

#include "vdp2/vdp2.h"

// The VDP2's colour offset and colour calculation of the sprite layer, folded into the
// quads' vertex colours at the end of a plot: a negative offset darkens the diffuse colour,
// a positive one is added through the specular colour, which the device adds after
// texturing; the colour-calculation ratio becomes the diffuse alpha, which the device's
// blending then applies.

namespace {

uint32_t Channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

}  // namespace

void Vdp1Renderer::ApplySpriteColorCalc() {
    using namespace Vdp2Register;
    if (Vdp2Reg(CLOFEN) & 0x40) {
        const bool isB = Vdp2Reg(CLOFSL) & 0x40;
        const uint32_t offsets[3] = {Vdp2Reg(isB ? COBR : COAR), Vdp2Reg(isB ? COBG : COAG), Vdp2Reg(isB ? COBB : COAB)};
        uint32_t addends[3], subtrahends[3];
        bool isAny = false;
        for (int c = 0; c < 3; ++c) {
            const bool isNegative = offsets[c] & 0x100;
            addends[c] = isNegative ? 0 : offsets[c] & 0xFF;
            subtrahends[c] = isNegative ? (offsets[c] & 0xFF) ^ 0xFF : 0;
            isAny = isAny || addends[c] != 0 || subtrahends[c] != 0;
        }
        if (isAny) {
            for (QuadList& list : builtLists)
                for (SpriteQuad& quad : list)
                    for (gfx::Vertex& v : quad.vertices) {
                        uint32_t diffuse = v.diffuse & 0xFF000000;
                        uint32_t specular = 0xFF000000;
                        for (int c = 0; c < 3; ++c) {
                            const int shift = 16 - 8 * c;
                            const uint32_t d = Channel(v.diffuse, shift);
                            diffuse |= (d > subtrahends[c] ? d - subtrahends[c] : 0) << shift;
                            specular |= std::min<uint32_t>(Channel(v.specular, shift) + addends[c], 0xFF) << shift;
                        }
                        v.diffuse = diffuse;
                        v.specular = specular;
                    }
        }
    }
    if (!(Vdp2Reg(CCCTL) & 0x40)) return;
    uint32_t alphas[8];
    const uint32_t ratioRegisters[4] = {CCRSA, CCRSB, CCRSC, CCRSD};
    for (int i = 0; i < 4; ++i) {
        const uint16_t value = Vdp2Reg(ratioRegisters[i]);
        // Ratio 31 still leaves alpha 7: the sprite never vanishes.
        alphas[2 * i] = 255 - 8 * (value & 0x1F);
        alphas[2 * i + 1] = 255 - 8 * ((value >> 8) & 0x1F);
    }
    const uint16_t spctl = Vdp2Reg(SPCTL);
    const uint32_t number = (spctl >> 8) & 7;
    const int condition = (spctl >> 12) & 3;
    for (QuadList& list : builtLists)
        for (SpriteQuad& quad : list) {
            const uint32_t priority = spritePriorities[quad.listIndex & 7];
            bool takesPart;
            switch (condition) {
                case 0: takesPart = priority <= number && !quad.colorDataMsb; break;
                case 1: takesPart = priority == number && !quad.colorDataMsb; break;
                case 2: takesPart = priority >= number && !quad.colorDataMsb; break;
                default: takesPart = quad.colorDataMsb; break;
            }
            if (!takesPart) continue;
            for (gfx::Vertex& v : quad.vertices)
                v.diffuse = (v.diffuse & 0x00FFFFFF) | alphas[quad.colorCalcIndex & 7] << 24;
        }
}
