; NMI-driven frame loop: the NMI handler counts frames in WRAM ($0010-$0011)
; and writes the low byte of the count to APU port 0; the main loop waits for
; each NMI, then copies the auto-read pad 1 word into $0020-$0021 and counts
; the frames in which B is held at $0030.
.include "header.inc"
snes_header "VELMORA FRAME NMI"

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
    stz $21
    stz $30
    lda #$81            ; NMI on, auto-joypad read on
    sta $4200
main:
    wai
wait_autoread:
    lda $4212
    and #$01
    bne wait_autoread
    lda $4218
    sta $20
    lda $4219
    sta $21
    bpl main            ; bit 7 of $4219 is B
    inc $30
    bra main

nmi:
    pha
    lda $4210           ; acknowledge
    inc $10
    bne :+
    inc $11
:   lda $10
    sta $2140
    pla
    rti

snes_vectors reset, nmi
