; Plays MSU-1 track 1 at full volume with repeat, after checking the chip's
; identity: $0000 = 1 when "S-MSU1" was read at $2002-$2007, else 2.
.include "header.inc"
snes_header "VELMORA MSU1 PLAY"

.segment "CODE"
reset:
    sei
    clc
    xce
    sep #$30
    ldx #0
check:
    lda $2002,x
    cmp ident,x
    bne absent
    inx
    cpx #6
    bne check
    lda #1
    sta $00
    lda #$01
    sta $2004
    stz $2005           ; load track 1
    lda #$FF
    sta $2006           ; full volume
    lda #$03
    sta $2007           ; play, repeat
idle:
    wai
    bra idle
absent:
    lda #2
    sta $00
    bra idle
ident:
    .byte "S-MSU1"

snes_vectors reset
