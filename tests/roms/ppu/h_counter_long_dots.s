; The H counter is 4 master clocks a dot except at dots 323 and 327, which
; last 6: a line's 1,364 clocks are 340 dots. Two latches 152 clocks (38 short
; dots) apart, the first before dot 323 and the second past dot 328, read 37
; dots apart.
; Each row waits (WAI with I set) for the H-IRQ of a line, HTIME 276 + row,
; then latches $2137 twice with fixed code between the reads:
;   read cycle 6, LDA $213C 30, STA dp 24, LDA $213C 30, STA dp 24, NOP 14,
;   the next LDA $2137's fetches 24 = 152 clocks.
; Results in WRAM:
;   $0100 + 4 x row   the first latch's H counter (low, high), rows 0-19
;   $0102 + 4 x row   the second's
;   $0F               1 when done
.include "header.inc"
snes_header "VELMORA H LONG DOTS"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $4200
    lda #>276
    sta $4208
    lda #<276
    sta $4207
    lda $4211
    lda #$10                      ; the H-IRQ alone, every line
    sta $4200
    ldx #$0000
row:
    wai
    lda $2137
    lda $213C
    sta $00
    lda $213C
    sta $01
    nop
    lda $2137
    lda $00
    sta $0100,x
    lda $01
    and #$01
    sta $0101,x
    lda $213C
    sta $0102,x
    lda $213C
    and #$01
    sta $0103,x
    lda $4211
    ; the next row's HTIME: 276 + row + 1
    rep #$20
    .a16
    txa
    lsr
    lsr
    clc
    adc #277
    sta $4207
    sep #$20
    .a8
    inx
    inx
    inx
    inx
    cpx #20 * 4
    bne row
    stz $4200
    lda #1
    sta $0F
:   bra :-

snes_vectors reset
