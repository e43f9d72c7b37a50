; BG mode 5 (512 columns): BG1 on the main and the sub screen, every tile
; with colour 1 (white) in the even half-pixel columns and transparent in the
; odd ones, over a black backdrop. At 512 columns the picture alternates
; white and black; squeezed to 256 it shows only the odd half-pixels.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA HIRES MODE 5"

.segment "CODE"
reset:
    render_start
    vram_clear
    vram_upload chars, $0000, chars_end - chars
    mode5_bg1_both_screens
    lda #$01
    sta $2121
    lda #$FF
    sta $2122
    lda #$7F
    sta $2122
    lda #$0F
    sta $2100
main:
    bra main

render_zero_byte

; Characters 0 and 1 (4 bpp): plane 0 = $AA on every row.
chars:
    .repeat 2
        .repeat 8
            .byte $AA, $00
        .endrepeat
        .res 16, 0
    .endrepeat
chars_end:

snes_vectors reset
