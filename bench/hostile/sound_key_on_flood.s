! All 32 slots keyed on with the longest 16-bit sample (65,535 words) and keyed off again,
! in a CPU loop: each key-on loads its sample into a voice.
        .include "hostile.inc"
        .text
        .global _start
_start:
        fill_words SOUND_SLOTS + 0x06, 32, 32, 0xFFFF
keys:
        fill_words SOUND_SLOTS + 32, 32, 31, 0x0800
        store   w, SOUND_SLOTS, 0x1800
        fill_words SOUND_SLOTS + 32, 32, 31, 0x0000
        store   w, SOUND_SLOTS, 0x1000
        bra     keys
        nop
