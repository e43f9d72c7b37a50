; Sound-driver commands as a game sends them, for the custom music mod: the
; NMI handler counts frames at $0010 (a word); the main loop writes port 0
; ($2140) eight times at frame 2, as a driver upload does, then the title
; command $04 at frame 60 and the weapon-select command $03 at frame 240.
; $0012 holds how many of the three steps were taken. Nothing touches the
; game's lives bytes ($023A, $0244) or its stage byte ($0230).
.include "header.inc"
snes_header "VELMORA MUSIC CMDS"

.segment "CODE"
reset:
    native_start
    lda #$0000
    tcd
    stz $10
    sep #$30
    .a8
    .i8
    stz $12
    lda #$80            ; NMI on
    sta $4200
main:
    wai
    rep #$20
    .a16
    lda $10
    sep #$20
    .a8
    ldx $12
    cpx #0
    bne :+
    cmp #2
    bcc main
    ldy #8              ; the upload: many writes in one frame
@upload:
    tya
    sta $2140
    dey
    bne @upload
    inc $12
    bra main
:   cpx #1
    bne :+
    cmp #60
    bcc main
    lda #$04            ; title
    sta $2140
    inc $12
    bra main
:   cpx #2
    bne main
    rep #$20
    .a16
    lda $10
    cmp #240
    sep #$20
    .a8
    bcc main
    lda #$03            ; weapon select
    sta $2140
    inc $12
    bra main

nmi:
    rep #$20
    pha
    sep #$20
    lda $4210           ; acknowledge
    rep #$20
    inc $10
    pla
    rti

snes_vectors reset, nmi
