; The H-blank flag against the H-IRQ. An H-IRQ on every line wakes a WAI
; loop; the handler's first instruction reads HVBJOY ($4212), so the read
; falls a fixed time after the IRQ point. Each IRQ moves HTIME one dot on,
; from 220 to 255, and keeps the HVBJOY value of HTIME 220 + n at $0100 + n;
; after the 36th the IRQ is turned off.
.include "header.inc"

snes_header "VELMORA HBLANK SWEEP"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    ldx #0
    stx $30                 ; slot of the next IRQ
    lda #220
    sta $4207
    stz $4208
    lda #$10                ; H-IRQ on every line
    sta $4200
    cli
main:
    wai
    bra main

irq:
    lda $4212               ; at HTIME x 4 + 14 (the IRQ) + the wake and entry
    ldx $30
    sta $0100,x
    lda $4211               ; acknowledge
    inx
    stx $30
    txa
    clc
    adc #220
    sta $4207
    cpx #36
    bne :+
    stz $4200
:   rti

snes_vectors reset, , irq
