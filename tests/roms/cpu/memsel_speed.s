; A busy loop run from the fast ROM mirror (bank $80) counts in $0010-$0011;
; the NMI handler counts frames in $0012 and, from the eighth frame on, turns
; fast ROM access on ($420D = 1), so the loop counts faster from then on.
.include "header.inc"
snes_header "VELMORA MEMSEL SPEED"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $10
    stz $11
    stz $12
    lda #$80            ; NMI on
    sta $4200
    jml $800000 + count
count:
    rep #$20
    .a16
loop:
    inc $10
    bra loop

nmi:
    php
    sep #$20
    .a8
    pha
    lda $4210           ; acknowledge
    inc $12
    lda $12
    cmp #8
    bcc :+
    lda #$01
    sta $420D
:   pla
    plp
    rti

snes_vectors reset, nmi
