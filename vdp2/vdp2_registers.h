#pragma once

#include <cstdint>

// The VDP2 register block at 0x05F80000, by hardware offset. Every register is a 16-bit word
// that is 0 when the chip is built, except TVSTAT, HCNT and VCNT, which the frame loop counts
// in as 32-bit integers. Offsets not named here (0x00C, 0x0FE) are plain words.
//
//   offset       name                      fields used by the model
//   0x000        TVMD                      bit 15 DISP, bits 7-6 LSMD, bits 5-4 VRESO,
//                                          bits 2-0 HRESO
//   0x002        EXTEN
//   0x004        TVSTAT (32-bit)           bit 1 odd field, bit 2 H-blank, bit 3 V-blank
//   0x006        VRSIZE
//   0x008        HCNT (32-bit)             read back times the HCNT scale
//   0x00A        VCNT (32-bit)             two per line
//   0x00E        RAMCTL                    bits 13-12 CRMD, the colour RAM mode
//   0x010-0x01E  CYCA0L-CYCB1U             cycle patterns
//   0x020-0x03E  BGON-MPOFR                screen enables, character and map control
//   0x040-0x06E  MPABN0-MPOPRB             map addresses of the NBG and rotation planes
//   0x070-0x096  SCXIN0-SCYN3              scroll and zoom
//   0x098-0x0BE  ZMCTL-RPTAL               zoom, line scroll, rotation tables
//   0x0C0-0x0CE  WPSX0-WPEY1               window rectangles
//   0x0D0-0x0D6  WCTLA-WCTLD               bit 1/9 W0E, bit 3/11 W1E (low/high byte screen)
//   0x0D8-0x0DE  LWTA0U-LWTA1L             line window tables: U bit 15 on, bits 2-0 and
//                                          L bits 15-1 the address
//   0x0E0-0x11E  SPCTL-COBB                sprites, priorities, colour calculation, offsets
namespace Vdp2Register {

inline constexpr uint32_t TVMD = 0x000, EXTEN = 0x002, TVSTAT = 0x004, VRSIZE = 0x006,
                          HCNT = 0x008, VCNT = 0x00A, RAMCTL = 0x00E;
inline constexpr uint32_t CYCA0L = 0x010, CYCA0U = 0x012, CYCA1L = 0x014, CYCA1U = 0x016,
                          CYCB0L = 0x018, CYCB0U = 0x01A, CYCB1L = 0x01C, CYCB1U = 0x01E;
inline constexpr uint32_t BGON = 0x020, MZCTL = 0x022, SFSEL = 0x024, SFCODE = 0x026,
                          CHCTLA = 0x028, CHCTLB = 0x02A, BMPNA = 0x02C, BMPNB = 0x02E,
                          PNCN0 = 0x030, PNCN1 = 0x032, PNCN2 = 0x034, PNCN3 = 0x036,
                          PNCR = 0x038, PLSZ = 0x03A, MPOFN = 0x03C, MPOFR = 0x03E;
inline constexpr uint32_t MPABN0 = 0x040, MPCDN0 = 0x042, MPABN1 = 0x044, MPCDN1 = 0x046,
                          MPABN2 = 0x048, MPCDN2 = 0x04A, MPABN3 = 0x04C, MPCDN3 = 0x04E;
inline constexpr uint32_t MPABRA = 0x050, MPCDRA = 0x052, MPEFRA = 0x054, MPGHRA = 0x056,
                          MPIJRA = 0x058, MPKLRA = 0x05A, MPMNRA = 0x05C, MPOPRA = 0x05E;
inline constexpr uint32_t MPABRB = 0x060, MPCDRB = 0x062, MPEFRB = 0x064, MPGHRB = 0x066,
                          MPIJRB = 0x068, MPKLRB = 0x06A, MPMNRB = 0x06C, MPOPRB = 0x06E;
inline constexpr uint32_t SCXIN0 = 0x070, SCXDN0 = 0x072, SCYIN0 = 0x074, SCYDN0 = 0x076,
                          ZMXIN0 = 0x078, ZMXDN0 = 0x07A, ZMYIN0 = 0x07C, ZMYDN0 = 0x07E;
inline constexpr uint32_t SCXIN1 = 0x080, SCXDN1 = 0x082, SCYIN1 = 0x084, SCYDN1 = 0x086,
                          ZMXIN1 = 0x088, ZMXDN1 = 0x08A, ZMYIN1 = 0x08C, ZMYDN1 = 0x08E;
inline constexpr uint32_t SCXN2 = 0x090, SCYN2 = 0x092, SCXN3 = 0x094, SCYN3 = 0x096,
                          ZMCTL = 0x098, SCRCTL = 0x09A, VCSTAU = 0x09C, VCSTAL = 0x09E,
                          LSTA0U = 0x0A0, LSTA0L = 0x0A2, LSTA1U = 0x0A4, LSTA1L = 0x0A6,
                          LCTAU = 0x0A8, LCTAL = 0x0AA, BKTAU = 0x0AC, BKTAL = 0x0AE;
inline constexpr uint32_t RPMD = 0x0B0, RPRCTL = 0x0B2, KTCTL = 0x0B4, KTAOF = 0x0B6,
                          OVPNRA = 0x0B8, OVPNRB = 0x0BA, RPTAU = 0x0BC, RPTAL = 0x0BE;
inline constexpr uint32_t WPSX0 = 0x0C0, WPSY0 = 0x0C2, WPEX0 = 0x0C4, WPEY0 = 0x0C6,
                          WPSX1 = 0x0C8, WPSY1 = 0x0CA, WPEX1 = 0x0CC, WPEY1 = 0x0CE;
inline constexpr uint32_t WCTLA = 0x0D0, WCTLB = 0x0D2, WCTLC = 0x0D4, WCTLD = 0x0D6,
                          LWTA0U = 0x0D8, LWTA0L = 0x0DA, LWTA1U = 0x0DC, LWTA1L = 0x0DE;
inline constexpr uint32_t SPCTL = 0x0E0, SDCTL = 0x0E2, CRAOFA = 0x0E4, CRAOFB = 0x0E6,
                          LNCLEN = 0x0E8, SFPRMD = 0x0EA, CCCTL = 0x0EC, SFCCMD = 0x0EE;
inline constexpr uint32_t PRISA = 0x0F0, PRISB = 0x0F2, PRISC = 0x0F4, PRISD = 0x0F6,
                          PRINA = 0x0F8, PRINB = 0x0FA, PRIR = 0x0FC;
inline constexpr uint32_t CCRSA = 0x100, CCRSB = 0x102, CCRSC = 0x104, CCRSD = 0x106,
                          CCRNA = 0x108, CCRNB = 0x10A, CCRR = 0x10C, CCRLB = 0x10E;
inline constexpr uint32_t CLOFEN = 0x110, CLOFSL = 0x112, COAR = 0x114, COAG = 0x116,
                          COAB = 0x118, COBR = 0x11A, COBG = 0x11C, COBB = 0x11E;

// One past the last register.
inline constexpr uint32_t kEnd = 0x120;

}  // namespace Vdp2Register
