; DSP-1 multiply through the chip's map: a LoROM board with a DSP (cartridge
; type $03) whose data register sits at $00:6000 and status register at
; $00:7000. Two multiplies, each: wait for RQM, command $00, two 16-bit
; parameters (low byte first, RQM awaited before each word), one result.
; Results go to $7E:0000 and $7E:0002; $7E:0004 = $A5 marks the end.
.include "header.inc"

DSP_DR = $6000
DSP_SR = $7000

snes_header_board "VELMORA DSP1 MULTIPLY", SNES_MAP_MODE, $03, $00  ; ROM + DSP

.macro wait_rqm
.local loop
loop:
    lda DSP_SR
    bpl loop
.endmacro

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    ldx #$C000                      ; -0.5
    ldy #$2000                      ; 0.25
    jsr multiply
    stx $0000
    ldx #$4000                      ; 0.5
    ldy #$6000                      ; 0.75
    jsr multiply
    stx $0002
    lda #$A5
    sta $0004
forever:
    wai
    bra forever

; X = first parameter, Y = second; returns the result in X.
multiply:
    stx $10
    sty $12
    wait_rqm
    stz DSP_DR                      ; command $00
    wait_rqm
    lda $10
    sta DSP_DR
    lda $11
    sta DSP_DR
    wait_rqm
    lda $12
    sta DSP_DR
    lda $13
    sta DSP_DR
    wait_rqm
    lda DSP_DR
    sta $14
    lda DSP_DR
    sta $15
    ldx $14
    rts

snes_vectors reset
