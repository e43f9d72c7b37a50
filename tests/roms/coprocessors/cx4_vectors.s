; Cx4 board: while the Cx4 owns the bus, S-CPU reads of $00:FFC0-$FFFF (and
; $80:) see its registers at $7F40 + (address & $3F): the vector bytes at
; $FFE0-$FFFF. A Cx4 DMA from ROM to ROM locks the chip with its DMA still
; pending, so it keeps the bus. Results in WRAM:
;   $20      $FFEA before the DMA (the ROM's NMI vector, low byte)
;   $21/$22  $FFEA and $FFEB once the chip holds the bus ($34, $12)
;   $23/$24  a 16-bit read of $80:FFEA ($1234)
;   $25      1 when done
.include "header.inc"

snes_header_board "VELMORA CX4 VECTORS", SNES_MAP_MODE, $F3, $00, $10  ; Cx4: custom coprocessor, ROM + RAM + battery

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $25
    lda #$34
    sta $7F6A                     ; vector bytes 10 and 11
    lda #$12
    sta $7F6B
    lda $FFEA
    sta $20
    stz $7F40                     ; DMA $00:8000 -> $01:8000, 16 bytes: ROM to ROM
    lda #$80
    sta $7F41
    stz $7F42
    lda #$10
    sta $7F43
    stz $7F44
    stz $7F45
    lda #$80
    sta $7F46
    lda #$01
    sta $7F47                     ; starts it
    nop
    nop
    nop
    nop
    lda $FFEA
    sta $21
    lda $FFEB
    sta $22
    rep #$20
    .a16
    lda f:$80FFEA
    sta $23
    sep #$20
    .a8
    lda #$01
    sta $25
:   bra :-

snes_vectors reset
