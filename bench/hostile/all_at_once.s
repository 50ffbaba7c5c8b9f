! Every costly case at once: the plot of costly pixels each frame, and in a CPU loop the DSP
! program that jumps to itself restarted, the awaited DMA chains and the key-on words by DMA,
! the master by the SCU and its DMA controller, the slave by its own.
        .include "hostile.inc"
        .text
        .global _start
_start:
        costly_plot_setup
        key_on_setup
        dsp_self_jump_setup
        start_slave slave
master:
        dsp_restart
        dma_chain_round VDP2_VRAM
        key_on_round
        bra     master
        nop
slave:
        sh2_dma 0x06080000, 0x00200000, 0x20000, CHCR_LONG_COPY
        sh2_dma 0x06070000, SOUND_SLOTS, 0x8000, CHCR_WORDS_TO_ONE_PLACE
        bra     slave
        nop
