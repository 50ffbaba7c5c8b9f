! Awaited DMA chains of more than a frame's bound on every DMA engine of the SH-2 side: the
! master copies 512 KB by the SCU and 512 KB by its own DMA controller, each started once
! the one before has ended, for ever; the slave does the same with its DMA controller into
! work RAM low.
        .include "hostile.inc"
        .text
        .global _start
_start:
        start_slave slave
master:
        dma_chain_round VDP2_VRAM
        bra     master
        nop
slave:
        sh2_dma 0x06080000, 0x00200000, 0x20000, CHCR_LONG_COPY
        bra     slave
        nop
