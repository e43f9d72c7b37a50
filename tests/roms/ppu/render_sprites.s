; Sprites: sizes, flips, the second name table, OAM order and priorities
; against BG1. The NMI handler sets OBSEL size selection 0, 5, 6, 7 for
; NMI count & 3 = 0-3 (name base $4000, second table at $6000), so four
; consecutive frames show the same OAM at four size selections.
;
; Character n of the first table: a 7x7 block of fill colour
; 1 + (n & 3) + 4 * ((n >> 4) & 1) with a 3x3 marker (colour 15: white in
; palette 0, yellow in 1, cyan in 2, magenta in 3) in its top-left corner;
; column 7 and row 7 are transparent, so the character grid, the character
; order and each flip show. Second-table characters are grey-brown
; (9 + (n & 3)) with a green marker.
;
; Layout (OAM index: what):
;   0-3   small, tile $00, no flip / H / V / HV, y 8
;   4     small, tile $00 of the second table, y 8
;   5-8   large, tile $02, no flip / H / V / HV, y 48
;   9,10  small, 9 (priority 0, tile $04) over 10 (priority 3, tile $05):
;         the lower OAM index is in front whatever the priority
;   11-14 small, priorities 0-3 (palette = priority) over BG1's
;         high-priority stripes (lines 160-191): only priority 3 in front
;   15-18 the same over BG1's low-priority stripes (lines 192-223):
;         priorities 2 and 3 in front
;   19,20 priority 0 sprite 19 over priority 3 sprite 20 on the
;         high-priority stripes: where 19 is opaque the stripes show
;         through 20 (the sprite layer keeps 19's pixel, which BG1 covers)
.include "header.inc"
.include "render.inc"
snes_header "VELMORA RENDER OBJ"

count = $02

.segment "CODE"
reset:
    render_start
    vram_clear
    vram_upload bg_char, $0010, 32
    vram_upload obj_chars, $4000, obj_chars_end - obj_chars
    vram_upload obj_chars2, $6000, obj_chars2_end - obj_chars2
    cgram_upload palette, 0, 512
    oam_upload oam_table

    ; BG1 map at $1000: tile rows 20-23 high priority (palette 1), 24-27 low (palette 2)
    lda #$80
    sta $2115
    ldx #$1280
    stx $2116
    rep #$20
    .a16
    ldx #128
:   lda #$2401
    sta $2118
    dex
    bne :-
    ldx #128
:   lda #$0801
    sta $2118
    dex
    bne :-
    sep #$20
    .a8

    lda #$01
    sta $2105           ; mode 1
    lda #$10
    sta $2107
    stz $210B
    lda #$FF            ; vertical scroll -1: BG row 0 is screen row 0
    sta $210E
    lda #$03
    sta $210E
    lda #$0A
    sta $2101
    lda #$11
    sta $212C           ; BG1 and sprites on the main screen
    stz $212D
    stz count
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
    lda count
    inc count
    and #$03
    rep #$20
    .a16
    and #$00FF
    tax
    sep #$20
    .a8
    lda obsel_values,x
    sta $2101
    rep #$30
    .a16
    plx
    pla
    rti
    .a8

render_zero_byte

; size selection << 5 | second-table gap 1 << 3 | name base 2 ($4000)
obsel_values:
    .byte $0A, $AA, $CA, $EA

; BG1 character 1: diagonal stripes of colour 1, four pixels wide
bg_char:
    .byte $0F, 0, $1E, 0, $3C, 0, $78, 0, $F0, 0, $E1, 0, $C3, 0, $87, 0
    .res 16, 0

oam_table:
    .byte 8, 8, $00, $20
    .byte 40, 8, $00, $60
    .byte 72, 8, $00, $A0
    .byte 104, 8, $00, $E0
    .byte 136, 8, $00, $21
    .byte 8, 48, $02, $20
    .byte 72, 48, $02, $60
    .byte 136, 48, $02, $A0
    .byte 200, 48, $02, $E0
    .byte 168, 8, $04, $00
    .byte 172, 12, $05, $32
    .repeat 4, p
    .byte 16 + 48 * p, 164, $06, (p << 4) | (p << 1)
    .endrepeat
    .repeat 4, p
    .byte 16 + 48 * p, 196, $06, (p << 4) | (p << 1)
    .endrepeat
    .byte 216, 168, $08, $00
    .byte 220, 172, $09, $32
    .repeat 128 - 21
    .byte 0, 224, 0, 0          ; below the picture (small sprites only)
    .endrepeat
    ; high table: sprites 5-8 large
    .byte $00, $A8, $02
    .res 29, 0

palette:
    .word RGB(4, 4, 8)          ; backdrop
    .res 30, 0
    .word 0, RGB(20, 20, 31)    ; 16: BG1 high stripes
    .res 28, 0
    .word 0, RGB(8, 8, 18)      ; 32: BG1 low stripes
    .res 28, 0
    .res 128, 0                 ; 48-111
    .res 32, 0                  ; 112-127
    .repeat 8, p
    .word 0
    .word RGB(31, 8, 8), RGB(31, 20, 0), RGB(28, 28, 0), RGB(8, 28, 8)
    .word RGB(0, 24, 24), RGB(8, 12, 31), RGB(20, 8, 31), RGB(31, 12, 24)
    .word RGB(16, 16, 16), RGB(24, 24, 24), RGB(12, 8, 4), RGB(20, 16, 10)
    .word 0, RGB(0, 31, 0)
    .if (p & 3) = 0
        .word RGB(31, 31, 31)
    .elseif (p & 3) = 1
        .word RGB(31, 31, 0)
    .elseif (p & 3) = 2
        .word RGB(0, 31, 31)
    .else
        .word RGB(31, 0, 31)
    .endif
    .endrepeat

; Bit plane k of row r of a character with fill f and marker m (pixels
; 0-2 of rows 0-2 marker, the rest of rows 0-6 fill, column 7 and row 7 clear).
.macro plane_row f, m, r, k
    .if (r) < 3
        .byte (((m) >> (k)) & 1) * $E0 | (((f) >> (k)) & 1) * $1E
    .elseif (r) < 7
        .byte (((f) >> (k)) & 1) * $FE
    .else
        .byte 0
    .endif
.endmacro

.macro obj_char f, m
    .repeat 8, r
        plane_row {f}, {m}, r, 0
        plane_row {f}, {m}, r, 1
    .endrepeat
    .repeat 8, r
        plane_row {f}, {m}, r, 2
        plane_row {f}, {m}, r, 3
    .endrepeat
.endmacro

.segment "BANK1"
obj_chars:
    .repeat 256, n
    obj_char {1 + (n & 3) + 4 * ((n >> 4) & 1)}, 15
    .endrepeat
obj_chars_end:
obj_chars2:
    .repeat 64, n
    obj_char {9 + (n & 3)}, 14
    .endrepeat
obj_chars2_end:

snes_vectors reset, nmi
