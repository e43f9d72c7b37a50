; A busy workload with HDMA on every line: the main loop never waits (no WAI)
; and polls the frame flag the NMI handler sets, doing a little work between
; polls, while two HDMA channels write a colour gradient on every line: channel
; 1 the fixed colour (COLDATA, red and blue ramps), channel 2 the backdrop
; colour (CGRAM 0). Mode 1: BG1 (checks with transparent holes) on the main
; screen, BG2 (stripes with transparent rows) on the sub screen; colour math
; adds the sub screen (the fixed colour where it is transparent) to BG1 and
; the backdrop on every line, halved.
.include "header.inc"
.include "render.inc"
.include "bench.inc"
snes_header "VELMORA BENCH HDMA"


.segment "CODE"
reset:
    render_start
    vram_clear
    vram_upload bg_chars, $0000, bg_chars_end - bg_chars
    cgram_upload palette, 0, palette_end - palette

    ; BG1 map at $1000: checks; BG2 map at $1400: stripes
    lda #$80
    sta $2115
    rep #$20
    .a16
    ldx #$1000
    stx $2116
    ldx #$0400
:   txa
    and #$0003          ; tile 1, palettes 0-3 by column
    xba
    asl a
    asl a
    ora #$0001
    sta $2118
    dex
    bne :-
    ldx #$0400
:   lda #$1002          ; tile 2, palette 4
    sta $2118
    dex
    bne :-
    lda #$0000
    sta FRAMES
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
    stz $2125           ; no colour window
    lda #$02
    sta $2130           ; CGWSEL: sub screen addend, math everywhere
    lda #$61
    sta $2131           ; CGADSUB: add halved, BG1 and the backdrop

    ; HDMA channel 1: COLDATA twice per line (mode 2)
    lda #$02
    sta $4310
    lda #$32
    sta $4311
    ldx #.loword(fixed_gradient)
    stx $4312
    lda #^fixed_gradient
    sta $4314
    ; HDMA channel 2: CGADD twice, CGDATA twice (mode 3)
    lda #$03
    sta $4320
    lda #$21
    sta $4321
    ldx #.loword(backdrop_gradient)
    stx $4322
    lda #^backdrop_gradient
    sta $4324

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
    sep #$20
    .a8
    lda $4210           ; acknowledge
    lda #$06
    sta $420C           ; HDMA channels 1 and 2 on for the coming frame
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

palette:
    .word RGB(0, 0, 0)                      ; backdrop (HDMA rewrites it)
    .repeat 63, i                           ; BG1 palettes 0-3
        .word RGB((i * 7 + 5) & 31, (i * 3 + 9) & 31, (i * 13 + 1) & 31)
    .endrepeat
    .word 0
    .repeat 15, i                           ; BG2 palette 4
        .word RGB((i + 8) & 31, (i * 5 + 3) & 31, (20 - i) & 31)
    .endrepeat
palette_end:

; 4 bpp characters: 1 checks of colours 1 and 2 (4x4) with a transparent
; corner, 2 stripes (rows 2-3 and 6-7 transparent) of colours 1-3.
bg_chars:
    .res 32, 0
    .word $0FF0, $0FF0, $0FF0, $0FF0, $F00F, $F00F, $F000, $F000
    .res 16, 0
    .word $00FF, $FF00, 0, 0, $FFFF, $00FF, 0, 0
    .res 16, 0
bg_chars_end:

.segment "BANK1"
; 224 lines of one entry each, in two runs of 112 (repeat flag set): red then
; green+blue intensity of the fixed colour.
fixed_gradient:
    .byte $80 | 112
    .repeat 112, i
        .byte $20 | (i / 4), $C0 | (27 - i / 4)
    .endrepeat
    .byte $80 | 112
    .repeat 112, i
        .byte $20 | (27 - i / 4), $C0 | (i / 8)
    .endrepeat
    .byte $00

; CGADD 0, CGADD 0, then the colour word, a green-to-blue ramp.
backdrop_gradient:
    .byte $80 | 112
    .repeat 112, i
        .byte $00, $00
        .word ((31 - i / 4) << 5) | ((i / 4) << 10)
    .endrepeat
    .byte $80 | 112
    .repeat 112, i
        .byte $00, $00
        .word (((i + 112) / 8) << 5) | ((27 - i / 4) << 10)
    .endrepeat
    .byte $00

snes_vectors reset, nmi
