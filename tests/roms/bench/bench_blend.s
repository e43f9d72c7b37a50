; A busy workload with colour math on every pixel: the main loop never waits
; (no WAI) and polls the frame flag the NMI handler sets, doing a little work
; between polls, while the picture blends over the whole screen. Mode 1: BG1
; (two patterned tiles, four palettes, transparent holes that show the
; backdrop) on the main screen, BG2 (stripes with transparent rows) on the sub
; screen. The colour window is window 1 (x 16-239). HDMA channel 1 sets
; CGWSEL/CGADSUB for four bands of 56 lines (math on BG1 and the backdrop):
;   0: add the sub screen, halved; no math outside the window
;   1: subtract the sub screen; no math outside the window
;   2: add the fixed colour, halved; no math outside the window
;   3: subtract the sub screen, halved; main screen black outside the window
; Where the sub screen is transparent the fixed colour is the addend. The NMI
; handler scrolls BG1 by one column a frame, so no two frames are alike.
.include "header.inc"
.include "render.inc"
.include "bench.inc"
snes_header "VELMORA BENCH BLEND"

SCROLL   = $14          ; BG1 horizontal scroll (word)

.segment "CODE"
reset:
    render_start
    vram_clear
    vram_upload bg_chars, $0000, bg_chars_end - bg_chars
    cgram_upload palette, 0, palette_end - palette

    ; BG1 map at $1000 (32x32): rows alternate between two patterns;
    ; BG2 map at $1400: stripes everywhere
    lda #$80
    sta $2115
    rep #$20
    .a16
    ldx #$1000
    stx $2116
    ldy #16
bg1_rows:
    ldx #$0000
:   lda bg1_pattern,x
    sta $2118
    inx
    inx
    cpx #128
    bne :-
    dey
    bne bg1_rows
    ldx #$0400
:   lda #$1003          ; tile 3, palette 4
    sta $2118
    dex
    bne :-
    lda #$0000
    sta FRAMES
    sta SCROLL
    sta f:SPINS
    sep #$20
    .a8
    stz NMI_FLAG

    bench_table_init

    lda #$01
    sta $2105           ; mode 1
    lda #$10
    sta $2107           ; BG1 map $1000
    lda #$14
    sta $2108           ; BG2 map $1400
    stz $210B           ; characters at $0000
    lda #$01
    sta $212C           ; BG1 on the main screen
    lda #$02
    sta $212D           ; BG2 on the sub screen
    stz $212E
    stz $212F
    lda #$20
    sta $2125           ; colour window: window 1
    lda #16
    sta $2126
    lda #239
    sta $2127
    ; fixed colour (10, 6, 20)
    lda #$20 | 10
    sta $2132
    lda #$40 | 6
    sta $2132
    lda #$80 | 20
    sta $2132

    ; HDMA channel 1: CGWSEL, CGADSUB per band
    lda #$01
    sta $4310
    lda #$30
    sta $4311
    ldx #.loword(math_bands)
    stx $4312
    lda #^math_bands
    sta $4314

    lda #$0F
    sta $2100
    lda #$81
    sta $4200           ; NMI + auto-joypad
    cli

    bench_poll_loop

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    inc SCROLL
    sep #$20
    .a8
    lda $4210           ; acknowledge
    lda SCROLL
    sta $210D
    lda SCROLL + 1
    and #$03
    sta $210D
    lda #$02
    sta $420C           ; HDMA channel 1 on for the coming frame
    lda #$01
    sta NMI_FLAG
    rep #$30
    .a16
    plx
    pla
    rti
    .a8
    .i16

render_zero_byte

; CGWSEL, CGADSUB (math on BG1 and the backdrop)
math_bands:
    .byte 56, $12, $61          ; add sub screen, halved
    .byte 56, $12, $A1          ; subtract sub screen
    .byte 56, $10, $61          ; add fixed colour, halved
    .byte 56, $52, $E1          ; subtract sub screen, halved; black outside
    .byte 0

; Two rows of 64 map entries each (the second 32 fill the row's other half of
; the 64-entry stride the loop writes): tiles 1 and 2, palettes 0-3.
bg1_pattern:
    .repeat 32, c
        .word (1 + (c & 1)) | ((c & 3) << 10)
    .endrepeat
    .repeat 32, c
        .word (2 - (c & 1)) | (((c + 1) & 3) << 10)
    .endrepeat

palette:
    .word RGB(4, 6, 12)                     ; backdrop
    .repeat 63, i                           ; BG1 palettes 0-3
        .word RGB((i * 5 + 3) & 31, (i * 11 + 7) & 31, (i * 3 + 17) & 31)
    .endrepeat
    .word 0
    .repeat 15, i                           ; BG2 palette 4
        .word RGB((i * 2 + 6) & 31, (i * 7 + 2) & 31, (28 - i) & 31)
    .endrepeat
palette_end:

; 4 bpp characters: 1 checks of colours 1 and 2 (4x4) with a transparent
; corner, 2 a many-coloured pattern with holes, 3 stripes (rows 2-3 and 6-7
; transparent) of colours 1-3.
bg_chars:
    .res 32, 0
    .word $0FF0, $0FF0, $0FF0, $0FF0, $F00F, $F00F, $F000, $F000
    .res 16, 0
    .repeat 8, r
        .word ((($5A << (r & 3)) | ($5A >> (8 - (r & 3)))) & $FF) | ((($3C ^ (r * $11)) & $FF) << 8)
    .endrepeat
    .repeat 8, r
        .word (($F0 >> (r & 7)) & $FF) | ((($81 | (r << 2)) & $FF) << 8)
    .endrepeat
    .word $00FF, $FF00, 0, 0, $FFFF, $00FF, 0, 0
    .res 16, 0
bg_chars_end:

snes_vectors reset, nmi
