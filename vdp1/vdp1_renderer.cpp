/*
 * Turns the VDP1 command table into lists of quads and decides when those lists are shown. A plot
 * starts from a PTMR write, from a held request once the frame's bounds are renewed, or from
 * ExecSwap, and each way ends in ExecutePlot, which fills builtLists. The frame change runs
 * OnFrameBufferControl, which turns FBCR into state and isSwapPending, then ExecSwap, which
 * exchanges the built and displayed lists. A plot that overruns the command limit sets isOverflow,
 * and the displayed lists then stay until a later plot ends normally and is swapped in.
 */
#include "vdp1/vdp1_renderer.h"

#include <algorithm>

#include "bus/trace.h"
#include "vdp2/vdp2.h"

Vdp1Renderer::Vdp1Renderer() : cache(kCacheSize) {
    // The slot index has to match the cache before the first lookup. The connection below is what
    // runs a held plot request when its bound is renewed.
    IndexSlots();
    commandsWalked.resume.Connect<&Vdp1Renderer::ExecutePlot>(*this);
}

// The cache holds raw texture pointers that it owns, so destroying the vector alone would not free
// them.
Vdp1Renderer::~Vdp1Renderer() { ReleaseDeviceObjects(); }

void Vdp1Renderer::Attach(Vdp1* vdp1, Vdp2* vdp2, gfx::Device* device) {
    for (QuadList& list : builtLists) list.clear();
    this->vdp1 = vdp1;
    this->vdp2 = vdp2;
    this->device = device;
}

uint16_t Vdp1Renderer::Vdp2Reg(uint32_t offset) const { return vdp2 ? vdp2->Register(offset) : 0; }

// Every computed colour index is taken modulo the 2,048 palette entries.
uint16_t Vdp1Renderer::ColorCacheEntry(uint32_t index) const {
    return vdp2 ? vdp2->colorCache[index % Vdp2::kPaletteColors] : 0;
}

uint32_t Vdp1Renderer::PaletteIndex(uint32_t code) const {
    // Code 5 gives entry 10 in modes 2 and 3, and entry 5 in the others or without a VDP2. The
    // result is not limited here; ColorCacheEntry does the wrap.
    return vdp2 && vdp2->CramMode() >= 2 ? code * 2 : code;
}

void Vdp1Renderer::ReadSpritePriorities() {
    const uint32_t registers[] = {Vdp2Register::PRISA, Vdp2Register::PRISB, Vdp2Register::PRISC,
                                  Vdp2Register::PRISD};
    for (int i = 0; i < 4; ++i) {
        const uint16_t value = Vdp2Reg(registers[i]);
        // Each register holds two priorities: PRISA = 0x0305 gives list 0 priority 5 and list 1
        // priority 3.
        spritePriorities[2 * i] = value & 7;
        spritePriorities[2 * i + 1] = (value >> 8) & 7;
    }
    // max_element gives the first maximum, so among equal priorities the lowest list number wins.
    const uint8_t* top = std::max_element(spritePriorities, spritePriorities + 8);
    // With every priority 0 the top list stays what it was.
    if (*top != 0) topPriorityList = int(top - spritePriorities);
}

void Vdp1Renderer::ListFrameBounds(FrameBounds& list) {
    list.Add(commandsWalked);
    list.Add(texelsConverted);
}

void Vdp1Renderer::ExecutePlot() {
    // Slots used from this clock value on belong to this walk and must not be reused during it.
    // The two flags below cache an answer that holds for one walk, so they are cleared together
    // with it.
    walkStart = useClock;
    isNoSlotLeft = isNoTextureLeft = false;
    isOverflow = false;
    commandCount = 0;
    plotFill = 0;
    for (QuadList& list : builtLists) list.clear();
    if (IsTraced()) Trace("VDP1: Execute Plot '\n");
    ReadSpritePriorities();
    std::fill(std::begin(conversionCounts), std::end(conversionCounts), 0);
    convertedAddresses.clear();
    // Zeroed so that FinishPlot can tell whether this table set a user clip rectangle.
    userClipLeft = userClipTop = userClipRight = userClipBottom = 0;
    if (!vdp1) return;
    uint32_t address = 0;
    vdp1->FetchCommand(address, command);
    // 0xFFFF has the end bit set, so without this test such a first entry would end the plot at
    // once. It is skipped one time only: VRAM fresh from a reset is all 0xFF, so the second entry
    // ends the plot with no command run.
    if (command.CMDCTRL == 0xFFFF) {
        address = Vdp1::kCommandSize;
        vdp1->FetchCommand(address, command);
    }
    uint32_t returnAddress = 0;  // one for the whole plot: a second call overwrites it
    bool isEnded = false;
    for (;;) {
        if (command.CMDCTRL & 0x8000) {
            isEnded = true;
            break;
        }
        // Bits 13-12 choose next, jump, call or return, and bit 14 skips the command: CMDCTRL
        // 0x5000 runs nothing and goes to CMDLINK * 8. A link of 4 is byte 0x20, the second entry.
        // A return without an earlier call goes to entry 0.
        const int jump = (command.CMDCTRL >> 12) & 7;
        uint32_t next = address + Vdp1::kCommandSize;
        switch (jump & 3) {
            case 1: next = uint32_t(command.CMDLINK) * 8; break;
            case 2:
                returnAddress = address + Vdp1::kCommandSize;
                next = uint32_t(command.CMDLINK) * 8;
                break;
            case 3: next = returnAddress; break;
        }
        ++commandCount;
        // Jump modes 4-7 skip the command but still follow their jump.
        if (!(jump & 4)) RunCommand(command.CMDCTRL & 0xF);
        // An entry at 0x7FFE0 is followed by the one at 0, so a table without an end goes round
        // VRAM until the limit stops it.
        address = next & Vdp1::kVramMask;
        vdp1->FetchCommand(address, command);
        // The walk stops after command 2,001, the same kCommandLimit + 1 that RequestPlot requires
        // to be left. A table of 2,000 commands and an end entry still ends normally, since the
        // end is tested at the top of the loop.
        if (commandCount > kCommandLimit) break;
    }
    // Charged after the walk with the real count, skipped commands included, so short tables leave
    // room for more plots in the frame.
    commandsWalked.Take(uint32_t(commandCount));
    if (isEnded) {
        FinishPlot();
        return;
    }
    // A table that does not end within the limit: the displayed lists stay those of the
    // last good plot.
    isOverflow = true;
    Trace("command over flow");
    vdp1->EDSR |= 2;
    vdp1->drawEnded();
    state = kIdle;
    ReportPlot();
}

void Vdp1Renderer::RunCommand(int code) {
    switch (code) {
        case 0: DrawNormalSprite(); break;
        case 1: DrawScaledSprite(); break;
        case 2: DrawDistortedSprite(); break;
        case 4: DrawPolygon(); break;
        case 5: DrawPolyline(); break;
        case 6: DrawLine(); break;
        case 8: SetUserClipping(); break;
        case 9: SetSystemClipping(); break;
        case 10: SetLocalCoordinates(); break;
        // Codes without a case draw nothing, but the walk has already counted them.
        default: break;
    }
}

void Vdp1Renderer::FinishPlot() {
    vdp1->drawEnded();
    vdp1->EDSR |= 2;
    state = kIdle;
    ReportPlot();
    ApplySpriteColorCalc();
    uint8_t* changeMap = vdp1->ChangeMap();
    // Marked only now that the table has ended normally: after an overflow the patterns stay
    // written, so a later plot converts them again.
    for (uint32_t address : convertedAddresses) changeMap[address & Vdp1::kVramMask] = Vdp1::kConverted;
    // A rectangle still all zero means no clip took effect in this plot, so one left active by an
    // earlier plot is switched off.
    if (userClipLeft == 0 && userClipTop == 0 && userClipRight == 0 && userClipBottom == 0)
        isUserClipActive = false;
    areTexturesValid = true;
}

void Vdp1Renderer::ReportPlot() const {
    if (!IsTraced()) return;
    Trace("VDP1: [Rendering Info]\r\n");
    Trace("VDP1: SysClip X = %d, Y = %d \r\n", systemClipX, systemClipY);
    Trace("VDP1: UserClip left = %d, top = %d, right = %d, bottom = %d \r\n", userClipLeft, userClipTop,
          userClipRight, userClipBottom);
    Trace("VDP1: Not Updated Texture Cnt %d\r\n", 0);
    for (int mode = 0; mode < 6; ++mode) Trace("VDP1: Updated Texture %d :%d\r\n", mode, conversionCounts[mode]);
    for (int list = 0; list < 8; ++list)
        Trace("VDP1: Vertex%d  Number %d\r\n", list, int(builtLists[size_t(list)].size()));
    Trace("VDP1: Comannd count %d\n", commandCount);
}

void Vdp1Renderer::OnPlotTriggerChanged() {
    switch (vdp1->PTMR) {
        case 0:
            state = kIdle;
            if (IsTraced()) Trace("VDP1: Plot Trigger Register Changed to 'idle'\n");
            break;
        case 1:
            state = kDraw;
            if (IsTraced()) Trace("VDP1: Plot Trigger Register Changed to 'Wait Drawing until 01B(] is written'\n");
            break;
        case 2:
            state = kDraw;
            isAutomaticDrawing = true;
            if (IsTraced()) Trace("VDP1: Plot Trigger Register Changed to 'Start Drawing Automatic'\n");
            break;
        default: break;
    }
    // Remembering the value keeps OnRegisterWritten from calling here again until PTMR differs.
    // Going back to 0 does not end automatic drawing; FBCR modes 2 and 3 do that.
    lastPtmr = vdp1->PTMR;
}

void Vdp1Renderer::OnFrameBufferControl() {
    if (!vdp1) return;
    // Every write is acted on once, whatever its value: a first write of 0 as well, which
    // the register held since the reset already.
    if (vdp1->isFbcrWritten) {
        switch (vdp1->FBCR & 3) {
            case 0:
                if (IsTraced()) Trace("VDP1: Frame Buffer Mode Changed to 'One cycle mode' \n");
                state = kDraw;
                isAutomaticDrawing = true;
                break;
            case 2:
                if (IsTraced()) Trace("VDP1: Frame Buffer Mode Changed to 'Manual Mode ( erase )'\n");
                isAutomaticDrawing = false;
                // The erase happens only in place of a swap that was still pending, so this frame
                // change shows no new lists.
                if (isSwapPending) {
                    state = kErase;
                    isSwapPending = false;
                }
                break;
            case 3:
                isAutomaticDrawing = false;
                if (IsTraced()) {
                    if (vdp1->TVMR & 8) Trace("VDP1: Frame Buffer Mode Changed to 'Manual Mode ( erase & change )'\n");
                    else Trace("VDP1: Frame Buffer Mode Changed to 'Manual Mode ( change )'\n");
                }
                state = kChange;
                break;
            default: break;
        }
        // Each written value is acted on once; the same value written again acts again.
        vdp1->FBCR = 0xFFFF;
        // The flag, not the value, stops a repeat: 0xFFFF & 3 is 3, which would otherwise ask for
        // a change at every frame.
        vdp1->isFbcrWritten = false;
    }
    // Automatic drawing asks for a swap at every frame change. A manual change asks once, because
    // the state goes back to idle.
    if (isAutomaticDrawing) {
        state = kDraw;
        isSwapPending = true;
    } else if (state == kChange) {
        isSwapPending = true;
        state = kIdle;
    }
}

bool Vdp1Renderer::ExecSwap() {
    if (state == kErase) ExecuteErase();
    if (!isSwapPending || !vdp1) return false;
    if (IsTraced()) Trace("Exec Swap\r\n");
    // With the default shift of 1, the plot-ended bit 2 becomes 1. This comes before the plot
    // below, which sets bit 1 anew. The modulo keeps the shift count within 0-31, where the shift
    // is defined.
    vdp1->EDSR = uint16_t(vdp1->EDSR >> (unsigned(edsrShift) % 32));
    SwapQuadLists();
    isSwapPending = false;
    if (vdp1->PTMR != 0) {
        // Runs after the swap because a plot empties builtLists, which would lose the lists due to
        // be shown. The new lists wait for the next swap. PTMR 2 stays set and draws again then,
        // while 1 is used up.
        ExecutePlot();
        if (vdp1->PTMR == 1) vdp1->PTMR = 0;
    }
    return true;
}

void Vdp1Renderer::ExecuteErase() {
    state = kIdle;
    if (IsTraced()) Trace("VDP1: Execute Erase '\n");
}

void Vdp1Renderer::SwapQuadLists() {
    if (isOverflow) return;
    // The vectors trade contents without copying quads. The built side then holds the previously
    // displayed quads until the next plot clears them, so two swaps with no plot between them
    // bring the first lists back.
    for (int i = 0; i < kListCount; ++i) builtLists[size_t(i)].swap(displayedLists[size_t(i)]);
}

void Vdp1Renderer::SetFrameOptions(int routingMode, int edsrShift) {
    this->routingMode = routingMode;
    this->edsrShift = edsrShift;
}

void Vdp1Renderer::SetTextureOptions(int, int bankCheck) { isBankCheck = bankCheck != 0; }

void Vdp1Renderer::SetSpriteChecks(int normalSpriteCheck, int scaledSpriteCheck, int distortedSpriteCheck) {
    isNormalSpriteCheck = normalSpriteCheck != 0;
    isScaledSpriteCheck = scaledSpriteCheck != 0;
    isDistortedSpriteCheck = distortedSpriteCheck != 0;
}

// Stays in force until a plot ends normally; an overflowed plot does not lift it.
void Vdp1Renderer::InvalidateTextures() { areTexturesValid = false; }
