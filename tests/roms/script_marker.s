; A marker for the automation script: the NMI handler counts frames at $0010
; and, once 20 frames have passed, the main loop writes $42 to WRAM $0100.
; A script that waits for that byte proves frames run and RAM is read back.
.include "header.inc"
snes_header "VELMORA SCRIPT MARKER"

.segment "CODE"
reset:
    native_start
    lda #$0000
    tcd
    sep #$20
    .a8
    stz $10
    stz $0100
    lda #$80            ; NMI on
    sta $4200
main:
    wai
    lda $10
    cmp #20
    bcc main
    lda #$42
    sta $0100
    bra main

nmi:
    pha
    lda $4210           ; acknowledge
    lda $10
    cmp #$FF
    beq :+
    inc $10
:   pla
    rti

snes_vectors reset, nmi
