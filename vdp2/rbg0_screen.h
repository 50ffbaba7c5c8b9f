#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "vdp2/rotation_parameters.h"
#include "vdp2/rotation_sampler.h"
#include "vdp2/scroll_screen.h"
#include "vdp2/vdp2.h"

// The rotation screen RBG0. Every dot of the screen is mapped into the rotation map through
// parameter set A or B (RPMD chooses how); the map coordinates are computed once into a
// coordinate buffer and computed again only when a register, the parameter table or a used
// coefficient table changes. A redraw then samples VRAM through the kept coordinates.
//
// Registers read (offsets from the register base):
//   PRIR 0xFC 2-0 priority; BGON 0x20 bit 4 R0ON, bit 12 R0TPON; CHCTLB 0x2A 14-12 colour
//   count, 10 bitmap size, 9 bitmap, 8 character size; BMPNB 0x2E 2-0 bitmap palette; PNCR
//   0x38 (15 one-word names, 14 CNSM); PLSZ 0x3A 9-8 / 13-12 plane size and 11-10 / 15-14
//   screen-over of sets A / B; MPOFR 0x3E 2-0 / 6-4 map offsets; MPABRA-MPOPRB 0x50-0x6E the
//   planes; RPMD 0xB0; KTCTL 0xB4, KTAOF 0xB6 coefficient tables; RPTAU/RPTAL 0xBC/0xBE the
//   parameter table; WCTLC 0xD4 1-0 / 3-2 windows 0 and 1; WCTLD 0xD6 the parameter window;
//   CRAOFB 0xE6 2-0; LNCLEN 0xE8 bit 4; CCCTL 0xEC bit 4; SFCCMD 0xEE 9-8; CCRR 0x10C 4-0.
//
// At 640 dots and more the screen is computed at half width, at 448 lines and more at half
// height; its quad then spans twice the output size so the half-size picture fills the
// visible part.
class Rbg0Screen : public ScrollScreen {
public:
    Rbg0Screen();
    ~Rbg0Screen() override;

    void SetSize(int32_t vdp2Width, int32_t vdp2Height, int32_t outputWidth, int32_t outputHeight) override;
    // The quad as it is: no line colour screen, no blend change.
    void Draw(gfx::Device* device) override;
    void OnWindowsChanged() override;
    void ReadRegisters() override;
    void Render() override;
    void RenderWindowed() override;
    void OnVramWrite(uint32_t offset, uint32_t value, int size) override;
    void OnCramWrite(uint32_t offset, uint32_t value, int size) override;
    // Never: the quad is drawn as it is.
    bool IsAdditive() const override { return false; }

    // After an emulated frame whose coordinates were computed again: render when dirty, then
    // the colour offset and the quad.
    void PrepareFrame();
    bool IsRedrawRequested() const { return redrawRequest; }

    // The coordinate generators, one per way RPMD assigns the sets; each fills every line.
    void ComputeCoordsA();
    void ComputeCoordsB();
    void ComputeCoordsWithCoefficients();
    void ComputeCoordsByWindow();

    const RotationCoord* CoordinateLine(int32_t y) const { return coordinates.data() + size_t(y) * size_t(lineWidth); }
    const RotationSampler* Sampler() const { return sampler.get(); }

    struct Range {
        uint32_t start = 0xFFFFFFFF, end = 0;  // [start, end)
        bool Holds(uint32_t a) const { return start <= a && a < end; }
    };

    RotationParameters setA, setB;
    bool parametersValid = false;
    bool redrawRequest = false;
    bool recomputeRequested = false;
    uint32_t tableStart = 0xFFFFFFFF, tableEnd = 0;
    Range coefficientRangeA, coefficientRangeB, patternRange;
    // Set when the coordinate buffer could not be allocated: the screen then shows nothing.
    bool isWithoutCoordinates = false;

private:
    void ChooseSampler();
    void ReadColorCalculation();
    void ReadBitmap(uint16_t characterControl);
    void ReadMapAddresses(RotationParameters& set, uint32_t mapOffset, uint32_t firstRegister);
    void RecomputeParameters();
    void ReadWindowEnables();
    void ReadChangeKeys();
    void RenderLines(bool isWindowed);
    // The window span of screen line y in the screen's own dots; false when the table does
    // not reach that line.
    bool WindowSpanOfLine(int window, int32_t y, WindowLineSpan& span) const;
    // Every dot through `pick`, which gives the set of dot (x, y), with its scaling in kx and
    // ky in use, or none for a transparent dot.
    template <typename Pick>
    void FillCoordinates(Pick&& pick);

    std::vector<RotationCoord> coordinates;
    int32_t lineWidth = 0, lineCount = 0;
    bool isHalfWidth = false, isHalfHeight = false;
    std::unique_ptr<RotationSampler> sampler;
    uint8_t samplerKey[5] = {0xFF, 0xFF, 0xFF, 0, 0};
    // The registers last decoded that the coordinates follow (8 of them, then the 16 map
    // registers), and those the dots' colours follow.
    using CoordinateKeys = std::array<uint16_t, 8 + 16>;
    using ColorKeys = std::array<uint16_t, 5>;
    CoordinateKeys coordinateKeysKept{};
    ColorKeys colorKeysKept{};
    uint8_t rotationRatio = 0;  // kept while the line colour enable holds the calculation
};
