/* The offsets at which generated code reaches the register file's fields, from its base
   register. A header of plain defines, so that templates.S includes it as the C++ does;
   sh2_registers.h checks each against the layout. */
#pragma once

#define SH2_R15_FIELD 0x3C
#define SH2_SR_FIELD 0x40
#define SH2_GBR_FIELD 0x44
#define SH2_VBR_FIELD 0x48
#define SH2_MACH_FIELD 0x4C
#define SH2_MACL_FIELD 0x50
#define SH2_PR_FIELD 0x54
#define SH2_PC_FIELD 0x58
#define SH2_CYCLES_FIELD 0x5C
#define SH2_PENDING_FIELD 0x68
#define SH2_WORK_RAM_HIGH_FIELD 0x60

/* The chain's share (Sh2ChainShare), nested in the register file: the fields every exit
   touches first, within a one-byte displacement. */
#define SH2_CHAIN_SHARE_FIELD 0x6C
#define SH2_DEADLINE_FIELD 0x6C
#define SH2_BLOCK_START_FIELD 0x70
#define SH2_TIMER_NEXT_FIELD 0x74
#define SH2_TIMER_STEPS_MADE_FIELD 0x78
#define SH2_EVENT_DEADLINE_FIELD 0x7C
#define SH2_EVENTS_IN_CHAIN_FIELD 0x80
#define SH2_TIMER_CYCLES_FIELD 0x84
#define SH2_TIMER_GRANTED_STEPS_FIELD 0x88
#define SH2_TIMER_DIVIDER_FIELD 0x8C

/* Where a kept loop saves the host registers r13 and r14 of the code that entered its chain,
   and a trace rbp too (Sh2BorrowedHostRegisters). */
#define SH2_BORROWED_R13_FIELD 0x90
#define SH2_BORROWED_R14_FIELD 0x98
#define SH2_BORROWED_RBP_FIELD 0xA0

/* A trace's scratch word (Sh2Registers::traceScratch). */
#define SH2_TRACE_SCRATCH_FIELD 0xA8

#define SH2_REGISTER_FILE_SIZE 0xB0
