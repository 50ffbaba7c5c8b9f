#pragma once
// The compiled-C workload of sh2-engines and machine-speed: one pass of a small C program over
// the 16 KB table of longs, built twice from compiled_c.c, for the SH-2 (started by start.s)
// and for the host. The pass's control flow depends on the table alone, so every pass runs
// the same instructions; `value` (the previous pass's result) only enters the result.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The bytes of work memory a pass writes before it reads them (its list nodes and counters).
#define COMPILED_C_SCRATCH_BYTES 0x4000

uint32_t CompiledCPass(const uint32_t* table, void* scratch, uint32_t value);

#ifdef __cplusplus
}
#endif
