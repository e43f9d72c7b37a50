; The H-IRQ compares HTIME with the H counter, whose dots 323 and 327 last 6
; clocks: from HTIME 324 the IRQ comes 2 clocks later than 4 clocks a dot,
; from HTIME 328 4 clocks later. For each HTIME of 320..331 the program waits
; in WAI for the H+V-IRQ of line 100, in 6 frames one after the other; the
; handler's first access latches the H counter a fixed time after the end of
; the CPU cycle that saw the IRQ, on the next line's first dots.
; Results in WRAM, 6 bytes an HTIME (HTIME 320 + i/6):
;   $0100-$0147 / $0150-$0197  latched H counters (low bytes / bit 8)
;   $4F                        1 when done
.include "header.inc"
snes_header "VELMORA IRQ HTIME"

SAMPLES = 72
REPEATS = 6
FIRST = 320

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    rep #$10
    .i16
    stz $4200
    lda #$FF
    sta $4201
    lda #100
    sta $4209
    stz $420A
    ldy #FIRST
    sty $12
    lda #REPEATS
    sta $10
    ldx #0
sample:
    ldy $12
    sty $4207
    lda $4211               ; no IRQ left from the sample before
    lda #$30                ; H+V-IRQ
    sta $4200
    cli
    wai
    sei
    stz $4200
    inx
    dec $10
    bne :+
    lda #REPEATS
    sta $10
    iny
    sty $12
:   cpx #SAMPLES
    bne sample
    lda #1
    sta $4F
:   bra :-

irq:
    lda $2137               ; latch H and V
    lda $213C
    sta $0100,x
    lda $213C
    sta $0150,x
    lda $4211               ; acknowledge
    rti

snes_vectors reset, , irq
