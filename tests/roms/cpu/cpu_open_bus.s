; Register bits nothing drives read as the open-bus value: the last byte on
; the data bus, for an absolute operand its high byte. Results in WRAM:
;   $20  P after BIT $4210 (V = bit 6 of open bus $42)
;   $21  $4210 (bits 6-4 from $42, bits 3-0 the chip version 2)
;   $22  $4211 (bits 6-0 from $42)
;   $23  $4212 (bits 5-1 from $42)
;   $24  $4016 (bits 7-2 from $40)
;   $25  $4017 (bits 7-5 from $40, bits 4-2 tied high)
;   $26  $4200, write-only: all of $42
;   $27  $430C, no register: all of $43
;   $28  $2137 (latches the counters): all of $21
;   $29  $00:4210 read long: the bank byte $00 was last on the bus
;   $2A  1 when done
.include "header.inc"
snes_header "VELMORA OPEN BUS"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $2A
    bit $4210
    php
    pla
    sta $20
    lda $4210
    sta $21
    lda $4211
    sta $22
    lda $4212
    sta $23
    lda $4016
    sta $24
    lda $4017
    sta $25
    lda $4200
    sta $26
    lda $430C
    sta $27
    lda $2137
    sta $28
    lda f:$004210
    sta $29
    lda #$01
    sta $2A
:   bra :-

snes_vectors reset
