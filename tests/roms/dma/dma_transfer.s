; DMA and HDMA exercise. In order:
;  1. general DMA, channel 0: 256 bytes from $01:8000 through the WRAM data
;     port ($2180) to $7E:2000;
;  2. general DMA, channel 1, mode 1: 64 bytes from $01:8100 to the VRAM data
;     ports ($2118/$2119) at word address $1000, VMAIN incrementing on high;
;  3. HDMA, channel 2, mode 0, direct table hdma_table through the WRAM data
;     port, pointed at $7E:3000; enabled with $420C, then the CPU waits.
;     Enabled during the frame, the channel runs from its own table address
;     and line counter, set here to end it on its first line.
; From the next frame's start the table writes $11 $21 $22 $23 $31 to $7E:3000.
.include "header.inc"
snes_header "VELMORA DMA TRANSFER"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8

    ; 1. ROM -> WRAM through the data port
    stz $2181
    lda #$20
    sta $2182
    stz $2183
    stz $4300               ; mode 0, A to B, incrementing
    lda #$80
    sta $4301               ; B address $2180
    ldx #$8000
    stx $4302
    lda #$01
    sta $4304               ; source $01:8000
    ldx #$0100
    stx $4305               ; 256 bytes
    lda #$01
    sta $420B

    ; 2. ROM -> VRAM, word writes
    lda #$80
    sta $2115               ; increment after $2119
    ldx #$1000
    stx $2116
    lda #$01
    sta $4310               ; mode 1: $2118, $2119
    lda #$18
    sta $4311
    ldx #$8100
    stx $4312
    lda #$01
    sta $4314
    ldx #$0040
    stx $4315               ; 64 bytes
    lda #$02
    sta $420B

    ; 3. HDMA through the WRAM port
    stz $2181
    lda #$30
    sta $2182
    stz $2183
    stz $4320               ; mode 0, direct
    lda #$80
    sta $4321
    ldx #.loword(hdma_table)
    stx $4322
    stz $4324               ; table in bank 0
    ldx #.loword(hdma_table_end)
    stx $4328               ; this frame: one line, then the end of the table
    lda #$01
    sta $432A
    lda #$04
    sta $420C
forever:
    wai
    bra forever

hdma_table:
    .byte $03, $11          ; one transfer, then two idle lines
    .byte $83, $21, $22, $23 ; repeat: a transfer on each of three lines
    .byte $01, $31
hdma_table_end:
    .byte $00               ; end

.segment "BANK1"
wram_block:
    .repeat 256, i
    .byte (i * 7 + 3) & $FF
    .endrepeat
vram_block:
    .repeat 64, i
    .byte (255 - i * 3) & $FF
    .endrepeat

snes_vectors reset
