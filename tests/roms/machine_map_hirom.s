; HiROM map check: tags at the start of both halves of both 64 KiB banks, so a
; test can tell the HiROM decode from a LoROM one.
.include "header.inc"
snes_header "VELMORA MACHINE HIROM", $03

.segment "BANK0LO"
    .byte "C0LO", $C0, $00
.segment "CODE"
bank0_tag:
    .byte "C0HI", $C0, $80
reset:
    sei
    clc
    xce
forever:
    wai
    bra forever

.segment "BANK1"
    .byte "C1LO", $C1, $00
    .res $8000 - 6, $EE
    .byte "C1HI", $C1, $80

snes_vectors reset
