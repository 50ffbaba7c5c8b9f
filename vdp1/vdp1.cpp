/*
 * Gives the bus its view of the VDP1: registers as 16-bit fields, VRAM and frame memory as
 * big-endian byte arrays. A window access picks its target from the offset and ends in the same
 * register, VRAM or frame-memory methods that direct callers use. Register writes are stored first
 * and then passed to the renderer, which walks the command table through FetchCommand and reports
 * back in the same registers. VRAM writes also mark the change map, which the renderer sets to
 * converted when a plot ends normally.
 */
#include "vdp1/vdp1.h"

#include <cstring>

#include "bus/access_size.h"
#include "bus/trace.h"
#include "vdp1/vdp1_renderer.h"

namespace {

constexpr char SizeLetter(int size) { return size == 0 ? 'B' : size == 1 ? 'W' : 'L'; }

// Big-endian access of `size` at `offset`, each byte's address taken modulo the power-of-two
// `length`, so an access at the last bytes wraps to the first.
uint32_t ReadWrapped(const uint8_t* memory, uint32_t length, uint32_t offset, int size) {
    const uint32_t count = AccessByteCount(size);
    uint32_t value = 0;
    // The first byte ends up most significant: bytes 12 34 read as a word give 0x1234. The mask
    // does the wrap, so it works only for a power-of-two length.
    for (uint32_t i = 0; i < count; ++i) value = value << 8 | memory[(offset + i) & (length - 1)];
    return value;
}

// Stores the low `size` bytes of `value`; gives how many bytes were stored.
uint32_t WriteWrapped(uint8_t* memory, uint32_t length, uint32_t offset, uint32_t value, int size) {
    const uint32_t count = AccessByteCount(size);
    for (uint32_t i = 0; i < count; ++i)
        memory[(offset + i) & (length - 1)] = uint8_t(value >> (8 * (count - 1 - i)));
    return count;
}

// The part of frame memory the bus reaches (its window is masked to 512 KB).
constexpr uint32_t kFrameMemoryReach = 0x80000;

}  // namespace

Vdp1::Vdp1() : renderer(std::make_unique<Vdp1Renderer>()) {
    // The renderer needs its back pointer before any plot, and must exist before Reset, which
    // calls it. Without a VDP2 or a device, plots still walk the table and build lists.
    renderer->Attach(this, nullptr, nullptr);
    Reset();
}

// Defined here because the header only forward-declares Vdp1Renderer, and unique_ptr needs the
// complete type to delete it.
Vdp1::~Vdp1() = default;

void Vdp1::Reset() {
    // The memory blocks and the change map are replaced, not refilled, so pointers taken earlier
    // from Vram() or ChangeMap() are invalid after a reset.
    vram = std::make_unique<MemoryBlock>(kVramSize);
    std::memset(vram->data, 0xFF, kVramSize);
    changeMap = std::make_unique<uint8_t[]>(kVramSize);
    std::memset(changeMap.get(), kWritten, kVramSize);
    frameMemory = std::make_unique<MemoryBlock>(kFrameMemorySize);
    TVMR = FBCR = PTMR = EWDR = EWLR = EWRR = ENDR = EDSR = LOPR = COPR = MODR = 0;
    isFbcrWritten = false;
    renderer->DropHeldPlot();
}

uint16_t* Vdp1::RegisterAt(uint32_t offset) {
    switch (offset) {
        case 0x00: return &TVMR;
        case 0x02: return &FBCR;
        case 0x04: return &PTMR;
        case 0x06: return &EWDR;
        case 0x08: return &EWLR;
        case 0x0A: return &EWRR;
        case 0x0C: return &ENDR;
        case 0x10: return &EDSR;
        case 0x12: return &LOPR;
        case 0x14: return &COPR;
        case 0x16: return &MODR;
        default: return nullptr;
    }
}

void Vdp1::WriteRegister(uint32_t offset, uint32_t value, int size) {
    if (size != kSizeWord) return;
    if (logEnabled)
        Trace("VDP1: Write access VDP1 Registers %5X.%c (%X) (PC=%8X)\n", offset, SizeLetter(size), value,
              ProgramCounter());
    const uint16_t word = uint16_t(value);
    if (offset == 0x00) {
        // Compared before TVMR is overwritten; a write that alters just the higher bits, such as
        // the erase bit 3, does not notify the renderer.
        const bool isModeChange = (word & 7) != (TVMR & 7);
        TVMR = word;
        if (isModeChange) renderer->OnTvModeChanged();
    } else if (offset == 0x04 && word == 1) {
        // A plot request runs the whole command walk inside this write, so a program may
        // read its results at once, unless the frame's walks are spent (then it is held).
        PTMR = 1;
        // PTMR reads 1 during the walk and is cleared straight after it. Left at 1, it would make
        // ExecSwap walk the same table again at the next swap. A held request does not depend on
        // PTMR, so clearing it loses nothing.
        renderer->RequestPlot();
        PTMR = 0;
    } else if (uint16_t* reg = RegisterAt(offset)) {
        *reg = word;
        if (offset == 0x02) isFbcrWritten = true;
    }
    renderer->OnRegisterWritten();
}

void Vdp1::ListFrameBounds(FrameBounds& list) { renderer->ListFrameBounds(list); }

bool Vdp1::ChangeFrame() {
    // This may set the pending swap that ExecSwap then consumes; in the other order a change
    // request would wait one more frame.
    renderer->OnFrameBufferControl();
    return renderer->ExecSwap();
}

uint32_t Vdp1::ReadRegister(uint32_t offset, int size) const {
    if (logEnabled) Trace("Read access VDP1 Registers %5X.%c (PC=%8X)\n", offset, SizeLetter(size), ProgramCounter());
    const uint16_t* reg = const_cast<Vdp1*>(this)->RegisterAt(offset);
    if (!reg) {
        if (logEnabled) Trace("Error VDP1 Registers %5X.%c (PC=%8X)\n", offset, SizeLetter(size), ProgramCounter());
        return 0;
    }
    if (size == kSizeByte) return *reg >> 8;
    // A long read gives one register zero-extended, not two neighbours: with EDSR = 2, a long or
    // word read at 0x10 gives 2 and a byte read gives 0.
    if (size == kSizeWord || size == kSizeLong) return *reg;
    return 0;
}

void Vdp1::WriteVram(uint32_t offset, uint32_t value, int size) {
    const uint32_t count = WriteWrapped(vram->data, kVramSize, offset, value, size);
    // The marks wrap just as the stored bytes do: a long write at 0x7FFFE marks 0x7FFFE, 0x7FFFF,
    // 0 and 1. A missed mark would leave a changed pattern listed as converted.
    for (uint32_t i = 0; i < count; ++i) changeMap[(offset + i) & kVramMask] = kWritten;
}

uint32_t Vdp1::ReadVram(uint32_t offset, int size) const { return ReadWrapped(vram->data, kVramSize, offset, size); }

void Vdp1::WriteFrameMemory(uint32_t offset, uint32_t value, int size) {
    WriteWrapped(frameMemory->data, kFrameMemoryReach, offset, value, size);
}

uint32_t Vdp1::ReadFrameMemory(uint32_t offset, int size) const {
    return ReadWrapped(frameMemory->data, kFrameMemoryReach, offset, size);
}

void Vdp1::FetchCommand(uint32_t offset, Vdp1Command& command) const {
    // The array order is the layout of the entry in VRAM: index 3, CMDCOLR, is read from byte
    // offset 6. The last word of the 32 bytes, at 0x1E, is not fetched.
    uint16_t* words[] = {&command.CMDCTRL, &command.CMDLINK, &command.CMDPMOD, &command.CMDCOLR,
                         &command.CMDSRCA, &command.CMDSIZE, &command.CMDXA,   &command.CMDYA,
                         &command.CMDXB,   &command.CMDYB,   &command.CMDXC,   &command.CMDYC,
                         &command.CMDXD,   &command.CMDYD,   &command.CMDGRDA};
    for (uint32_t i = 0; i < 15; ++i) *words[i] = uint16_t(ReadVram(offset + 2 * i, kSizeWord));
}

uint32_t Vdp1::ReadMemoryWindow(uint32_t offset, int size) {
    const uint32_t area = (offset >> 16) & 0xF;
    // Bit 19 is dropped, so each area starts again from its own base: offset 0x91234 has area 9
    // and reads frame memory at 0x11234.
    const uint32_t inner = offset & 0x7FFFF;
    if (area < 8) return ReadVram(inner, size);
    if (area < 0xC) return ReadFrameMemory(inner, size);
    return ReadRegister(inner, size);
}

void Vdp1::WriteMemoryWindow(uint32_t offset, uint32_t value, int size) {
    const uint32_t area = (offset >> 16) & 0xF;
    const uint32_t inner = offset & 0x7FFFF;
    if (area < 8) WriteVram(inner, value, size);
    else if (area < 0xC) WriteFrameMemory(inner, value, size);
}
