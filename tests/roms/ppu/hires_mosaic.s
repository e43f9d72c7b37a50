; BG mode 5 with mosaic (size 3) on BG1, which is on the main and the sub
; screen. Every 8 half-pixel columns of a tile row show colours 1 to 8 in
; turn, so without mosaic column X of the 512-column picture shows colour
; (X mod 8) + 1. A mosaic block spans three dots, six half-pixels, and all of
; them show the even half-pixel of the block's first dot: block b (dots 3b to
; 3b + 2) shows colour (6b mod 8) + 1 in both its even and its odd columns.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA HIRES MOSAIC"

.segment "CODE"
reset:
    render_start
    vram_clear
    vram_upload chars, $0000, chars_end - chars
    mode5_bg1_both_screens
    lda #$21
    sta $2106           ; mosaic of size 3 on BG1
    cgram_upload colors, 0, colors_end - colors
    lda #$0F
    sta $2100
main:
    bra main

render_zero_byte

; Colour k (1-8) = RGB(3k, 31 - 3k, 31 if k is odd); colour 0 is black.
colors:
    .word 0
    .repeat 8, i
        .word RGB(3 * (i + 1), 31 - 3 * (i + 1), ((i + 1) & 1) * 31)
    .endrepeat
colors_end:

; Characters 0 and 1 (4 bpp): column c of every row has colour c + 1.
chars:
    .repeat 2
        .repeat 8
            .byte $AA, $66
        .endrepeat
        .repeat 8
            .byte $1E, $01
        .endrepeat
    .endrepeat
chars_end:

snes_vectors reset
