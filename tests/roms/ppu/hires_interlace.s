; BG mode 5 with interlace (SETINI bit 0): each field shows every other BG
; row, the even rows in one frame and the odd ones in the next. BG1 on the
; main and the sub screen, every tile red (colour 1) on its even rows and
; blue (colour 2) on its odd ones; one field is all red, the other all blue,
; and the 448-line picture of both alternates red and blue rows.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA INTERLACE"

.segment "CODE"
reset:
    render_start
    vram_clear
    vram_upload chars, $0000, chars_end - chars
    mode5_bg1_both_screens
    sta $2133           ; interlace
    sta $2121
    lda #<RGB(31, 0, 0)
    sta $2122
    lda #>RGB(31, 0, 0)
    sta $2122
    lda #<RGB(0, 0, 31)
    sta $2122
    lda #>RGB(0, 0, 31)
    sta $2122
    lda #$0F
    sta $2100
main:
    bra main

render_zero_byte

; Characters 0 and 1 (4 bpp): colour 1 on the even rows, colour 2 on the odd.
chars:
    .repeat 2
        .repeat 4
            .byte $FF, $00, $00, $FF
        .endrepeat
        .res 16, 0
    .endrepeat
chars_end:

snes_vectors reset
