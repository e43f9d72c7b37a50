; WAI and STP across frames. The NMI handler counts frames at $0010. The main
; loop waits with WAI and counts its wake-ups at $0012; after the third frame
; it marks $0030, executes STP and must never come back: $0031 stays 0, and
; since a stopped CPU takes no interrupts, $0010 stays at 3.
.include "header.inc"
snes_header "VELMORA STP WAI"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $10
    stz $12
    stz $30
    stz $31
    lda #$80            ; NMI on
    sta $4200
wait_loop:
    wai
    inc $12
    lda $10
    cmp #$03
    bcc wait_loop
    lda #$01
    sta $30
    stp
ran_past:
    lda #$EE
    sta $31
    bra ran_past

nmi:
    pha
    lda $4210
    inc $10
    pla
    rti

snes_vectors reset, nmi
