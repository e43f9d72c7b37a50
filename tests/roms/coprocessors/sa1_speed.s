; SA-1 board: the SA-1 counts in X (and Y every 256 turns) in a loop of INX
; and a taken BNE, run from I-RAM, BW-RAM or ROM, while the S-CPU waits in a
; loop of its own in WRAM, I-RAM, BW-RAM or ROM, or starts DMAs from ROM one
; after the other. The two share I-RAM, BW-RAM and ROM: the test reads the
; SA-1's count over a frame. Before the first frame the test writes the
; scenario to WRAM $30: bits 0-1 where the SA-1 runs (0 I-RAM, 1 BW-RAM,
; 2 ROM), bits 4-6 what the S-CPU does (0 WRAM, 1 I-RAM, 2 BW-RAM, 3 ROM,
; 4 DMA from ROM, 5 HDMA from ROM on every channel with the S-CPU in WRAM).
.include "header.inc"

snes_header_board "VELMORA SA-1 SPEED", $23, $35, $03  ; SA-1 map, ROM + RAM + battery + SA-1, 8 KiB BW-RAM

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    lda #$80
    sta $2100                     ; forced blank: the DMAs go to VRAM
    lda #$FF
    sta $2229                     ; I-RAM writable by the S-CPU
    lda #$80
    sta $2226                     ; BW-RAM writable by the S-CPU
    stz $2224                     ; BW-RAM block 0 at $6000 for both CPUs
    stz $2225
    ldx #$0000
:   lda sa1_loop,x                ; the SA-1's loop into I-RAM and BW-RAM
    sta $3000,x
    sta $6000,x
    lda scpu_loop,x               ; the S-CPU's into WRAM, I-RAM and BW-RAM
    sta $0200,x
    sta $3100,x
    sta $6100,x
    inx
    cpx #8
    bne :-
    lda $30
    and #$03
    asl
    tax
    lda sa1_starts,x
    sta $2203
    lda sa1_starts+1,x
    sta $2204
    stz $2200                     ; release the SA-1
    lda $30
    lsr
    lsr
    lsr
    and #$0E
    tax
    jmp (scpu_starts,x)

sa1_starts:
    .word $3000, $6000, .loword(sa1_loop)
scpu_starts:
    .word $0200, $3100, $6100, .loword(scpu_loop), .loword(dma_loop), .loword(hdma_start)

sa1_loop:
    inx
    bne sa1_loop
    iny
    bra sa1_loop
scpu_loop:
    bra scpu_loop

; 4 KiB from ROM into VRAM, over and over, started from WRAM.
dma_loop:
    lda #$80
    sta $2115
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #.loword(sa1_loop)
    stx $4302
    lda #^sa1_loop
    sta $4304
    ldx #$0000
:   lda dma_restart,x
    sta $0300,x
    inx
    cpx #dma_restart_end - dma_restart
    bne :-
    lda #$01
    jml $000300

; Every channel: four bytes a line from a table in ROM into the BG scroll
; registers.
hdma_start:
    ldx #$0000
:   lda #$04
    sta $4300,x
    lda #$0D
    sta $4301,x
    lda #.lobyte(hdma_table)
    sta $4302,x
    lda #.hibyte(hdma_table)
    sta $4303,x
    lda #^hdma_table
    sta $4304,x
    txa
    clc
    adc #$10
    tax
    cpx #$80
    bne :-
    lda #$FF
    sta $420C
    jml $000200

dma_restart:
    ldx #.loword(sa1_loop)
    stx $4302
    ldx #$1000
    stx $4305
    sta $420B
    bra dma_restart
dma_restart_end:

; Two runs of 127 lines, each line's four bytes from the table.
hdma_table:
    .byte $FF
    .res 127 * 4, 0
    .byte $FF
    .res 127 * 4, 0
    .byte 0

snes_vectors reset
