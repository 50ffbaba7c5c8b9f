#!/usr/bin/env python3
"""Writes on_chip_loads.json.bin: three single-instruction vectors (the layout of the public
SH-2 set) whose loaded byte comes from the on-chip space and decides a field that the byte the
vector served leaves as it was: T for TAS.B and TST.B, the destination for MOV.B. Our on-chip
space answers with its own value there, so sh2-vectors must mask those fields."""
import struct
import sys

PC = 0x00001000
ON_CHIP = 0xFFFFFF00
NOP, ADD_R1, ADD_R2 = 0x0009, 0x311C, 0x322C


def state(regs, pc, sr, gbr=0):
    words = [0] * 69
    words[0:16] = regs
    words[56], words[57], words[58] = pc, gbr, sr
    return words


def block(tag, payload):
    return struct.pack('<iI', 8 + len(payload), tag) + payload


def cycle(actions, fetch, write=(0xFFFFFFFF, 0), read=(0xFFFFFFFF, 0)):
    return struct.pack('<IIIIQIQ', actions, fetch, 0, write[0], write[1], read[0], read[1])


def test(opcode, regs, gbr, loaded, written=None, final_regs=None):
    final = list(final_regs or regs)
    final[1] = (regs[1] * 2) & 0xFFFFFFFF  # the delay-slot marker ran
    middle = cycle(4 | 1 | (2 if written is not None else 0), PC + 2,
                   write=(ON_CHIP, written) if written is not None else (0xFFFFFFFF, 0), read=(ON_CHIP, loaded))
    cycles = struct.pack('<I', 4) + cycle(4, PC) + middle + cycle(4, PC + 4) + cycle(4, PC + 6)
    body = (block(1, struct.pack('<69I', *state(regs, PC, 0xF0, gbr))) +
            block(2, struct.pack('<69I', *state(final, PC + 8, 0xF0, gbr))) +
            block(3, cycles) + block(4, struct.pack('<5I', NOP, opcode, ADD_R1, NOP, ADD_R2)))
    return struct.pack('<i', 4 + len(body)) + body


base = [0x10000000 * (i % 8) + 0x01010101 * i for i in range(16)]
tas = list(base); tas[3] = ON_CHIP                       # TAS.B @R3 of 0x05: T stays clear
tst = list(base); tst[0] = 0x100                         # TST.B #1, @(R0, GBR) of 0x01: T stays clear
mov = list(base); mov[4] = ON_CHIP; mov[5] = 0x12        # MOV.B @R4, R5 of 0x12: R5 stays 0x12
records = (test(0x431B, tas, 0, 0x05, written=0x85) + test(0xCC01, tst, ON_CHIP - 0x100, 0x01) +
           test(0x6540, mov, 0, 0x12))
with open(sys.argv[1] if len(sys.argv) > 1 else 'on_chip_loads.json.bin', 'wb') as out:
    out.write(records)
