; The H/V counters a latch takes are those of the latching access, also when
; an armed IRQ point lies between it and the register access before it. The
; H-IRQ of every line is armed with I set (its flag rises, nothing is taken)
; while a straight run of latches samples the H counter at a fixed period:
; first by reading $2137 (a sample every 138 clocks), then by writing $4201
; bit 7 from 1 to 0 (every 184 clocks). Between two samples the H counter
; moves on by the period, or by the period and the DRAM refresh.
; Results in WRAM, 40 samples each:
;   $0100-$0127 / $0128-$014F  H counters (low bytes / bit 8) latched by $2137 reads
;   $0150-$0177 / $0178-$019F  H counters latched by $4201 writes
;   $4F                        1 when done
.include "header.inc"
snes_header "VELMORA IRQ LATCH"

SAMPLES = 40

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    ldx #$0100              ; the samples go to the direct page at $0100
    phx
    pld
    stz $4200
    lda #$FF
    sta $4201
    lda #100                ; the H-IRQ point of every line, a third of the way in
    sta $4207
    stz $4208
    ; Start as the frame's first line begins.
:   lda $4212
    bpl :-
:   lda $4212
    bmi :-
    lda #$10
    sta $4200

    ; 30 + 30 + 24 + 30 + 24 clocks a sample (the stores to the direct page).
.repeat SAMPLES, i
    lda $2137
    lda $213C
    sta z:$00 + i
    lda $213C
    sta z:SAMPLES + i
.endrepeat

    ; 16 + 30 + 30 + 30 + 24 + 30 + 24 clocks a sample.
.repeat SAMPLES, i
    lda #$80
    sta $4201
    stz $4201
    lda $213C
    sta z:2 * SAMPLES + i
    lda $213C
    sta z:3 * SAMPLES + i
.endrepeat

    stz $4200
    pea $0000
    pld
    lda #1
    sta $4F
:   bra :-

snes_vectors reset
