; A WAI loop woken by the NMI, whose picture shows when it woke: the handler
; latches the H counter at its start and makes its low byte the backdrop
; colour of the next frame. A wake a few master clocks early or late (the
; CPU wakes on a boundary of its internal cycles, counted from its WAI)
; changes the colour. The loop after each wake takes a time that changes
; from frame to frame, so that the WAIs begin on every phase of that cycle.
; $20 keeps the last H counter, $10-$11 count the NMIs.
.include "header.inc"
snes_header "VELMORA WAI PHASE"

.segment "CODE"
reset:
    native_start
    lda #$0000
    tcd
    sep #$20
    .a8
    stz $10
    stz $11
    stz $20
    lda #$0F            ; full brightness, no forced blank
    sta $2100
    lda #$80            ; NMI on
    sta $4200
main:
    wai
    lda $10             ; 1 to 4 passes of 50 master clocks: the next WAI
    and #$03            ; begins on another phase of the CPU's cycle
    tax
    inx
delay:
    nop
    dex
    bne delay
    bra main

nmi:
    pha
    lda $2137           ; latch H and V
    lda $213C
    sta $20
    lda $213C
    lda $4210           ; acknowledge
    stz $2121
    lda $20
    sta $2122
    lda #$40
    sta $2122
    inc $10
    bne :+
    inc $11
:   pla
    rti

snes_vectors reset, nmi
