; Colour 0 changed per band of lines while the picture is drawn, by HDMA and
; by the CPU. Only the backdrop shows.
;
; HDMA channel 1 (mode 3: CGADD twice, CGDATA twice) reads its table from work
; RAM and writes colour 0 at lines 0, 56, 112 and 168: red, green, blue,
; yellow. Every frame, once the beam has passed line 140 (read from the
; V counter), the CPU rewrites the green entry of the table to white, which
; must not reach the green band already transferred, and at line 200 or later
; it writes colour 0 = black itself, which the lines after it show. The NMI
; handler puts the green entry back.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA RASTER CGRAM"

table = $0200           ; HDMA table in work RAM
green_entry = table + 5 + 3

.segment "CODE"
reset:
    render_start
    ldx #$0000
:   lda bands,x
    sta table,x
    inx
    cpx #bands_end - bands
    bne :-
    stz $212C           ; backdrop only
    stz $212D
    lda #$03
    sta $4310
    lda #$21
    sta $4311
    ldx #table
    stx $4312
    stz $4314
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
main:
    wai
:   lda $4212           ; wait for the end of vblank
    bmi :-
    jsr wait_line_140
    ldx #RGB(31, 31, 31)
    stx green_entry
:   jsr read_line
    cmp #200
    bcc :-
    stz $2121
    stz $2122
    stz $2122
    bra main

; The V counter's low byte (the frame's lines 256-261 are never waited for).
read_line:
    lda $2137
    lda $213D
    pha
    lda $213D
    pla
    rts

wait_line_140:
:   jsr read_line
    cmp #140
    bcc :-
    rts

nmi:
    rep #$30
    .a16
    .i16
    pha
    sep #$20
    .a8
    lda $4210
    rep #$20
    .a16
    lda #RGB(0, 31, 0)
    sta green_entry
    sep #$20
    .a8
    lda #$02
    sta $420C
    rep #$30
    .a16
    pla
    rti
    .a8

render_zero_byte

; count, CGADD, CGADD, colour low, colour high
bands:
    .byte 56, 0, 0
    .word RGB(31, 0, 0)
    .byte 56, 0, 0
    .word RGB(0, 31, 0)
    .byte 56, 0, 0
    .word RGB(0, 0, 31)
    .byte 56, 0, 0
    .word RGB(31, 31, 0)
    .byte 0
bands_end:

snes_vectors reset, nmi
