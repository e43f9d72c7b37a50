; Smallest LoROM image: sets native mode, writes a marker byte to WRAM and
; spins. Proves the assemble/link/checksum pipeline and the header layout.
.include "header.inc"
snes_header "VELMORA SMOKE LOROM"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    lda #$A5
    sta $0000           ; marker for a test that runs this ROM
forever:
    wai
    bra forever

.segment "BANK1"
    .byte "BANK1"

snes_vectors reset
