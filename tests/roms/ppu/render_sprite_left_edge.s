; Sprites that hang over the left edge of the picture (x -3 and -7, and
; x 252 hanging over the right one), shown from the first frame: the
; columns of a sliver left of column 0 are dropped, the rest are drawn.
; Character 0 is a solid 8x8 block of colour 1.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA OBJ EDGE"

.segment "CODE"
reset:
    render_start
    vram_clear
    vram_upload obj_char, $4000, 32
    cgram_upload palette, 0, 512
    oam_upload oam_table
    lda #$02
    sta $2101           ; 8x8 and 16x16, name base $4000
    lda #$10
    sta $212C           ; sprites alone on the main screen
    stz $212D
    lda #$0F
    sta $2100
main:
    wai
    bra main

render_zero_byte

obj_char:
    .repeat 8
    .byte $FF, $00
    .endrepeat
    .repeat 8
    .byte $00, $00
    .endrepeat

oam_table:
    .byte $FD, 8, $00, $30      ; x -3 (x bit 8 set below)
    .byte $F9, 24, $00, $30     ; x -7
    .byte 252, 40, $00, $30     ; x 252
    .repeat 128 - 3
    .byte 0, 224, 0, 0          ; below the picture
    .endrepeat
    .byte $05                   ; sprites 0 and 1: x bit 8
    .res 31, 0

palette:
    .word RGB(4, 4, 8)
    .res 254, 0
    .word 0, RGB(31, 8, 8)
    .res 252, 0

snes_vectors reset
