; General DMAs long enough to run across lines while HDMA runs. Only the
; backdrop shows; its colour is the fixed colour (colour math adds it to a
; black backdrop).
;
; Every frame, once vblank has begun, one $420B write starts channel 0 (16
; bytes into work RAM) and channel 1, which is also the HDMA channel: to
; INIDISP, 65,536 bytes (count 0), from the HDMA table (a long run of $0F:
; line counts and brightness alike). HDMA initialises the channel at the start
; of the next frame and so ends its general DMA there: the CPU resumes on
; line 0. Then channel 2 moves 24,576 bytes into COLDATA, the red intensity
; rising by one every 768 bytes (about four and a half lines), so the bands
; show on the lines the bytes moved on.
;
; Results in WRAM:
;   $10/$11  channel 1's byte count ($4315/$4316) after the first transfer
;   $12      the V counter's low byte when the CPU resumed from it
;   $13      set once the first frame's results are stored
.include "header.inc"
.include "render.inc"
snes_header "VELMORA DMA LONG HDMA"

.segment "BANK1"
    .byte $80               ; $01:8000: the last byte of a transfer that wraps the bank
table:
    .res $7FFF, $0F

.segment "BANK2"
gradient:
.repeat 32, k
    .res 768, $20 | k
.endrepeat
gradient_end:

.segment "CODE"
reset:
    render_start
    stz $13
    stz $2121
    stz $2122
    stz $2122               ; black backdrop
    stz $212C
    stz $212D
    stz $2130               ; colour math always on
    lda #$20
    sta $2131               ; add the fixed colour to the backdrop
    lda #$E0
    sta $2132               ; fixed colour black
    stz $4300               ; channel 0: ROM -> WRAM port
    lda #$80
    sta $4301
    lda #^gradient
    sta $4304
    stz $4310               ; channel 1: direct HDMA, one byte to INIDISP
    stz $4311
    lda #^table
    sta $4314
    stz $4320               ; channel 2: to COLDATA
    lda #$32
    sta $4321
    lda #^gradient
    sta $4324
    lda #$0F
    sta $2100
main:
:   lda $4212               ; wait for the picture, then for vblank
    bmi :-
:   lda $4212
    bpl :-
    ldx #$0100
    stx $2181
    stz $2183
    ldx #.loword(gradient)
    stx $4302
    ldx #16
    stx $4305
    ldx #.loword(table)
    stx $4312
    ldx #$0000
    stx $4315
    lda #$02
    sta $420C
    lda #$03
    sta $420B
    lda $2137               ; latch the counters where the CPU resumed
    lda $213D
    xba
    lda $13
    bne :+
    xba
    sta $12
    ldx $4315
    stx $10
    inc $13
:   ldx #.loword(gradient)
    stx $4322
    ldx #gradient_end - gradient
    stx $4325
    lda #$04
    sta $420B
    bra main

render_zero_byte

snes_vectors reset
