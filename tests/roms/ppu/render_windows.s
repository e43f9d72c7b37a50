; Windows and colour math, two scenes that alternate every frame (the NMI
; handler sets scene NMI count & 1). Every character leaves its top row
; transparent and the backdrop is black and never blended, so the band edges
; (where HDMA changes registers) look the same whichever line a change lands on.
;
; Scene 0, window logic: BG1 (yellow/orange checks) over BG2 (cyan stripes),
; BG1 masked on the main screen by window 1 (x 40-139) and window 2
; (x 100-179); HDMA sets BG1's window logic per band of 56 lines: OR, AND,
; XOR, XNOR. Where BG1 is masked, BG2 shows.
;
; Scene 1, colour math: main screen BG1 colour bars (red, green, blue, grey
; by 64-column groups; columns 224-255 backdrop), sub screen BG2 grey in
; columns 32-191 only. Fixed colour (8, 0, 16). HDMA sets CGWSEL/CGADSUB per
; band of 32 lines: none; add sub; add sub halved; subtract sub; subtract sub
; halved; add fixed colour; add sub with the colour window (window 1,
; x 64-127) clipping the main screen to black inside and preventing math
; outside. Where the sub screen is transparent the fixed colour is the
; addend and halving does not apply.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA RENDER WINDOW"

count = $02

.segment "CODE"
reset:
    render_start
    vram_clear
    vram_upload bg_chars, $0000, bg_chars_end - bg_chars
    cgram_upload palette, 0, palette_end - palette

    lda #$80
    sta $2115
    rep #$20
    .a16
    ; map A ($1000): checks everywhere; map B ($1400): stripes everywhere
    ldx #$1000
    stx $2116
    ldx #$0400
:   lda #$1402
    sta $2118
    dex
    bne :-
    ldx #$0400
:   lda #$1803
    sta $2118
    dex
    bne :-
    ; map C ($1800): colour bars; map D ($1C00): grey block
    ldy #32
row_c:
    ldx #$0000
:   lda bars_row,x
    sta $2118
    inx
    inx
    cpx #64
    bne :-
    dey
    bne row_c
    ldy #32
row_d:
    ldx #$0000
:   lda block_row,x
    sta $2118
    inx
    inx
    cpx #64
    bne :-
    dey
    bne row_d
    sep #$20
    .a8

    lda #$01
    sta $2105           ; mode 1
    stz $210B           ; characters at $0000
    ldx #$0000          ; vertical scroll -1 for BG1 and BG2
:   lda #$FF
    sta $210E,x
    lda #$03
    sta $210E,x
    inx
    inx
    cpx #$0004
    bne :-
    ; fixed colour (8, 0, 16)
    lda #$28
    sta $2132
    lda #$40
    sta $2132
    lda #$90
    sta $2132

    ; HDMA: channel 1 BG1/BG2 window logic (scene 0), channel 2 CGWSEL/CGADSUB (scene 1)
    stz $4310
    lda #$2A
    sta $4311
    ldx #.loword(logic_bands)
    stx $4312
    stz $4314
    lda #$01
    sta $4320
    lda #$30
    sta $4321
    ldx #.loword(math_bands)
    stx $4322
    stz $4324

    stz count
    jsr set_scene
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
    phx
    sep #$20
    .a8
    lda $4210
    jsr set_scene
    rep #$30
    .a16
    plx
    pla
    rti
    .a8

; Writes the registers of scene (count & 1), then counts.
set_scene:
    lda count
    inc count
    and #$01
    bne scene1
    lda #$10
    sta $2107           ; BG1 map A
    lda #$14
    sta $2108           ; BG2 map B
    lda #$03
    sta $212C           ; BG1 + BG2 on the main screen
    stz $212D
    lda #$01
    sta $212E           ; BG1 windowed on the main screen
    lda #$0A
    sta $2123           ; BG1: windows 1 and 2 enabled, not inverted
    stz $2125
    lda #40
    sta $2126
    lda #139
    sta $2127
    lda #100
    sta $2128
    lda #179
    sta $2129
    stz $2130
    stz $2131
    lda #$02
    sta $420C
    rts
scene1:
    lda #$18
    sta $2107           ; BG1 map C
    lda #$1C
    sta $2108           ; BG2 map D
    lda #$01
    sta $212C           ; BG1 on the main screen
    lda #$02
    sta $212D           ; BG2 on the sub screen
    stz $212E
    stz $2123
    stz $212A
    lda #$20
    sta $2125           ; colour window: window 1
    lda #64
    sta $2126
    lda #127
    sta $2127
    lda #$04
    sta $420C
    rts

render_zero_byte

; BG1 window logic (bits 0-1): OR, AND, XOR, XNOR
logic_bands:
    .byte 56, $00, 56, $01, 56, $02, 56, $03, 0

; CGWSEL, CGADSUB (math on BG1 only)
math_bands:
    .byte 32, $02, $00          ; no math
    .byte 32, $02, $01          ; add sub screen
    .byte 32, $02, $41          ; add, halved
    .byte 32, $02, $81          ; subtract sub screen
    .byte 32, $02, $C1          ; subtract, halved
    .byte 32, $00, $01          ; add fixed colour
    .byte 32, $92, $01          ; colour window: black inside, math only inside
    .byte 0

bars_row:
    .repeat 32, c
    .if c < 8
        .word $0001
    .elseif c < 16
        .word $0401
    .elseif c < 24
        .word $0801
    .elseif c < 28
        .word $0C01
    .else
        .word $0000
    .endif
    .endrepeat

block_row:
    .repeat 32, c
    .if c >= 4 && c < 24
        .word $1001
    .else
        .word $0000
    .endif
    .endrepeat

palette:
    .word 0, RGB(24, 4, 4)                  ; 0 backdrop black; 1 red
    .res 28, 0
    .word 0, RGB(4, 24, 4)                  ; 17 green
    .res 28, 0
    .word 0, RGB(4, 4, 24)                  ; 33 blue
    .res 28, 0
    .word 0, RGB(20, 20, 20)                ; 49 grey
    .res 28, 0
    .word 0, RGB(12, 12, 12)                ; 65 sub-screen grey
    .res 28, 0
    .word 0, RGB(28, 24, 4), RGB(24, 12, 0) ; 81, 82 checks
    .res 26, 0
    .word 0, RGB(4, 20, 24)                 ; 97 stripes
palette_end:

; 4 bpp characters, top row transparent: 1 solid colour 1, 2 checks of
; colours 1 and 2 (4x4), 3 stripes of colour 1 (rows 2-3 and 6-7)
bg_chars:
    .res 32, 0
    .word 0
    .repeat 7
        .word $00FF
    .endrepeat
    .res 16, 0
    .word 0, $0FF0, $0FF0, $0FF0, $F00F, $F00F, $F00F, $F00F
    .res 16, 0
    .word 0, 0, $00FF, $00FF, 0, 0, $00FF, $00FF
    .res 16, 0
bg_chars_end:

snes_vectors reset, nmi
