! The start-up of the compiled-C workload, linked at 0x06004000 before the compiled code: each
! pass sets the stack and calls CompiledCPass(table, scratch, R9), then keeps its result in R9
! and counts the pass in R8 (both saved across the call, so at start they hold the passes so
! far and their result) and starts over.
        .section .text.start, "ax"
        .global _start
_start:
        mov.l   stack_top, r15
        mov.l   table, r4
        mov.l   scratch, r5
        mov.l   pass, r0
        jsr     @r0
        mov     r9, r6          ! (the slot) the previous result
        mov     r0, r9
        bra     _start
        add     #1, r8          ! (the slot)
        .align 2
stack_top:
        .long   0x06030000
table:
        .long   0x06010000      ! the data table, 16 KB
scratch:
        .long   0x06020000      ! COMPILED_C_SCRATCH_BYTES
pass:
        .long   CompiledCPass
        .section .note.GNU-stack, "", @progbits
