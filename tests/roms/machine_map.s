; LoROM map check: each 32 KiB bank starts with a tag naming itself, so a test
; can read every bank back through the machine bus and the ROM pointer map.
.include "header.inc"
snes_header "VELMORA MACHINE LOROM", $03

.segment "CODE"
bank0_tag:
    .byte "BANK0", $00
reset:
    sei
    clc
    xce
forever:
    wai
    bra forever

.segment "BANK1"
    .byte "BANK1", $01, $02, $03
.segment "BANK2"
    .byte "BANK2", $11, $12, $13
.segment "BANK3"
    .byte "BANK3", $21, $22, $23

snes_vectors reset
