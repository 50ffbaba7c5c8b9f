#pragma once

#include <cstdint>

#include "vdp2/scroll_screen.h"

// Where one normal background screen's fields sit in the VDP2 registers (bit numbers of the
// 16-bit registers):
//
//   item                          NBG0            NBG1            NBG2          NBG3
//   priority                      PRINA 2-0       PRINA 10-8      PRINB 2-0     PRINB 10-8
//   enable / transparency off     BGON 0 / 8      BGON 1 / 9      BGON 2 / 10   BGON 3 / 11
//   scroll X integer              SCXIN0 10-0     SCXIN1 signed   SCXN2 10-0    SCXN3 unsigned
//   scroll Y integer              SCYIN0 signed   SCYIN1 signed   SCYN2 10-0    SCYN3 unsigned
//   scroll fractions              SCXDN0, SCYDN0  SCXDN1, SCYDN1  none          none
//   zoom                          ZMXIN0 2-0 + ZMXDN0 15-8 (Y likewise); NBG1 the same; 1.0
//   LZMX LSCY LSCX VCSC, interval SCRCTL 3-0, 5-4 SCRCTL 11-8, 13-12
//   line scroll table             LSTA0U/L        LSTA1U/L
//   W0E W0A, W1E W1A              WCTLA 1 0, 3 2  WCTLA 9 8, 11 10 WCTLB 1 0, 3 2 WCTLB 9 8, 11 10
//   colour count                  CHCTLA 6-4      CHCTLA 13-12    CHCTLB 1      CHCTLB 5
//   bitmap, character size        CHCTLA 1, 0     CHCTLA 9, 8     -, CHCTLB 0   -, CHCTLB 4
//   bitmap size, palette          CHCTLA 3-2, BMPNA 2-0   CHCTLA 11-10, BMPNA 10-8
//   plane size                    PLSZ 1-0        PLSZ 3-2        PLSZ 5-4      PLSZ 7-6
//   map offset                    MPOFN 2-0       MPOFN 6-4       MPOFN 10-8    MPOFN 14-12
//   CRAM offset                   CRAOFA 2-0      CRAOFA 6-4      CRAOFA 10-8   CRAOFA 14-12
//   colour calculation, ratio     CCCTL 0, CCRNA 4-0  CCCTL 1, CCRNA 12-8  CCCTL 2, CCRNB 4-0
//                                 CCCTL 3, CCRNB 12-8 (NBG3)
// Fractions are the high byte over 255. Table addresses are ((U & 7) << 15 | L >> 1) x 4.
struct NbgRegisters;

// The screens NBG0-NBG3. NBG0 and NBG1 have cell and bitmap modes, fractional scroll, zoom,
// line scroll, line zoom and vertical cell scroll; NBG2 and NBG3 are cell screens with
// integer scroll and no zoom.
class NormalScreen : public ScrollScreen {
public:
    explicit NormalScreen(int layerId);

protected:
    // The decode of NBG0 and NBG1 up to the colour calculation (ReadColorCalculation), then
    // the cell or bitmap layout.
    void ReadFullRegisters();
    // The decode of NBG2 and NBG3.
    void ReadCellRegisters();
    virtual void ReadColorCalculation() = 0;

    const NbgRegisters& registers;

private:
    // Window use, the window keys, colour count, CRAM mode and CRAM offset; false when the
    // screen is off.
    bool ReadCommonStart();
    void ReadWindows();
    void ReadWindowKeys();
    void ReadCramOffset();
    void ReadColors();
    void ReadCellLayout();
    void ReadBitmapLayout();
    void ReadPlaneSize();
    bool IsLayoutUnchanged() const;
    void StoreLayoutKeys();
};

class Nbg0Screen : public NormalScreen {
public:
    Nbg0Screen() : NormalScreen(0) {}
    void ReadRegisters() override { ReadFullRegisters(); }

protected:
    void ReadColorCalculation() override;
};

class Nbg1Screen : public NormalScreen {
public:
    Nbg1Screen() : NormalScreen(1) {}
    void ReadRegisters() override { ReadFullRegisters(); }

protected:
    void ReadColorCalculation() override;
};

class Nbg2Screen : public NormalScreen {
public:
    Nbg2Screen() : Nbg2Screen(2) {}
    void ReadRegisters() override { ReadCellRegisters(); }

protected:
    explicit Nbg2Screen(int layerId);
    void ReadColorCalculation() override;
};

class Nbg3Screen : public Nbg2Screen {
public:
    Nbg3Screen() : Nbg2Screen(3) {}

protected:
    void ReadColorCalculation() override;
};
