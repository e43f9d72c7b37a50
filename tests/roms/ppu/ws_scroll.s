; A side-scrolling scene for the widescreen pictures: BG1 is a 64-column
; level (sky above row 18, then ground whose colour and palette change with
; the column, so the margins show which columns they repeat, mirror or
; stretch), BG2 a cloud band scrolling at a third of the speed, BG3 a
; status bar in the top two tile rows with parts at both screen edges
; (columns 0-5 and 26-31). The NMI handler scrolls BG1 by 3 and BG2 by 1
; pixel per frame.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA WS SCROLL"

scroll1 = $02         ; word
scroll2 = $04         ; word

.segment "CODE"
reset:
    render_start
    vram_clear
    vram_upload bg_chars, $0000, bg_chars_end - bg_chars
    vram_upload hud_chars, $2000, hud_chars_end - hud_chars
    vram_upload level_map, $1000, level_map_end - level_map
    vram_upload cloud_map, $1800, cloud_map_end - cloud_map
    vram_upload hud_map, $1C00, hud_map_end - hud_map
    cgram_upload palette, 0, palette_end - palette

    lda #$01
    sta $2105           ; mode 1, 8x8 tiles
    lda #$11
    sta $2107           ; BG1 map $1000, 64 columns
    lda #$18
    sta $2108           ; BG2 map $1800
    lda #$1C
    sta $2109           ; BG3 map $1C00
    stz $210B           ; BG1/BG2 characters at $0000
    lda #$02
    sta $210C           ; BG3 characters at $2000
    lda #$07
    sta $212C           ; BG1-BG3 on the main screen
    ldx #$0000
    stx scroll1
    stx scroll2
    jsr set_scroll
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
main:
    wai
    bra main

nmi:
    rep #$30
    .a16
    .i16
    pha
    lda scroll1
    clc
    adc #3
    sta scroll1
    inc scroll2
    sep #$20
    .a8
    lda $4210
    jsr set_scroll
    rep #$30
    .a16
    pla
    rti
    .a8

set_scroll:
    lda scroll1
    sta $210D
    lda scroll1+1
    and #$03
    sta $210D
    lda scroll2
    sta $210F
    lda scroll2+1
    and #$03
    sta $210F
    rts

render_zero_byte

; Backdrop sky blue; BG1/BG2 palettes p = 0-7 with colours c = 1-15.
palette:
    .word RGB(12, 20, 30)
    .repeat 127, i
        .word RGB(((i + 1) & 15) * 2, ((i + 1) >> 4) * 4, 31 - ((i + 1) & 15) * 2)
    .endrepeat
palette_end:

; 4 bpp characters: 0 transparent; 1-8 solid colour n with the top row and
; the left column transparent (a brick grid); 9 a cloud puff in colour 15.
bg_chars:
    .res 32, 0
    .repeat 8, num
        .word 0
        .repeat 7
            .word (((num + 1) & 1) * $7F) | (((((num + 1) >> 1) & 1) * $7F) << 8)
        .endrepeat
        .word 0
        .repeat 7
            .word ((((num + 1) >> 2) & 1) * $7F) | (((((num + 1) >> 3) & 1) * $7F) << 8)
        .endrepeat
    .endrepeat
    .word 0, $3C3C, $7E7E, $FFFF, $FFFF, $7E7E, $3C3C, 0
    .word 0, $3C3C, $7E7E, $FFFF, $FFFF, $7E7E, $3C3C, 0
bg_chars_end:

; 2 bpp characters of the status bar: 1 solid colour 3, 2 colour 1 with a
; colour 2 centre.
hud_chars:
    .res 16, 0
    .repeat 8
        .word $FFFF
    .endrepeat
    .word $00FF, $00FF, $3CC3, $3CC3, $3CC3, $3CC3, $00FF, $00FF
hud_chars_end:

; Two 32x32 screens: sky in rows 0-17, ground below.
level_map:
    .repeat 2, screen
        .repeat 32, row
            .repeat 32, col
                .if row < 18
                    .word 0
                .else
                    .word (1 + ((col + row) & 7)) | ((((screen * 32 + col) >> 3) & 7) << 10)
                .endif
            .endrepeat
        .endrepeat
    .endrepeat
level_map_end:

cloud_map:
    .repeat 32, row
        .repeat 32, col
            .if row >= 3 && row < 7 && ((col * 5 + row * 3) & 7) < 3
                .word 9 | (1 << 10)
            .else
                .word 0
            .endif
        .endrepeat
    .endrepeat
cloud_map_end:

hud_map:
    .repeat 32, row
        .repeat 32, col
            .if row < 2 && col < 6
                .word 1
            .elseif row < 2 && col >= 26
                .word 2
            .else
                .word 0
            .endif
        .endrepeat
    .endrepeat
hud_map_end:

snes_vectors reset, nmi
