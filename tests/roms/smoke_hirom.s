; Smallest HiROM image: like smoke.s, plus a data byte in the lower half of
; bank $C0 that only a HiROM mapping reaches.
.include "header.inc"
snes_header "VELMORA SMOKE HIROM", $03

.segment "BANK0LO"
marker:
    .byte $5A

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    lda f:marker
    sta $0000
forever:
    wai
    bra forever

snes_vectors reset
