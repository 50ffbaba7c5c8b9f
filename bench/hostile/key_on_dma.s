! KYONEX words written by DMA, each transfer awaited, for ever: the master by the SCU and by
! its own DMA controller, the slave by its DMA controller.
        .include "hostile.inc"
        .text
        .global _start
_start:
        key_on_setup
        start_slave slave
master:
        key_on_round
        bra     master
        nop
slave:
        sh2_dma 0x06070000, SOUND_SLOTS, 0x8000, CHCR_WORDS_TO_ONE_PLACE
        bra     slave
        nop
