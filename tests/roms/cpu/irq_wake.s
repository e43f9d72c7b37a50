; Line IRQs waking a WAI loop. Before the first frame the test writes the
; $4200 value to $30 ($20: V-IRQ, $30: H+V-IRQ at H $80). The handler counts
; IRQs in $10 and moves the IRQ line between 100 and 150; it keeps the V
; counter (low byte) of the line-100 IRQ in $20, of the line-150 IRQ in $21,
; and the H counter (low byte) of the last in $22. The loop counts wakes in $12.
.include "header.inc"

snes_header "VELMORA IRQ WAKE"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $10
    stz $12
    stz $20
    stz $21
    stz $22
    lda #100
    sta $32
    sta $4209
    stz $420A
    lda #$80
    sta $4207
    stz $4208
    lda $30
    sta $4200
    cli
main:
    wai
    inc $12
    bra main

irq:
    pha
    lda $4211               ; acknowledge
    lda $2137               ; latch H and V
    lda $213C
    sta $22
    lda $213C
    lda $213D
    sta $24
    lda $213D
    lda $32
    cmp #100
    bne second
    lda $24
    sta $20
    lda #150
    bra rearm
second:
    lda $24
    sta $21
    lda #100
rearm:
    sta $32
    sta $4209
    inc $10
    pla
    rti

snes_vectors reset, , irq
