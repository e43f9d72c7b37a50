; A loop that polls TIMEUP ($4211) with nothing else to do, and the V-IRQ of
; line 100 every frame. The loop writes nothing: each frame it meets the IRQ
; at the phase its own 52-clock passes (and the DRAM refresh of every line)
; have brought it to, which moves on from frame to frame, so the handler's
; H latch goes round the loop's pass. The handler latches the counters and
; keeps the H counter (low byte) of 32 IRQs, then turns the IRQ off.
; Results in WRAM:
;   $0200-$021F  the H counter latched by each handler
;   $10          IRQs kept
;   $4F          1 when done
.include "header.inc"
snes_header "VELMORA IRQ POLL"

.segment "CODE"
reset:
    native_start
    sep #$30
    .a8
    .i8
    stz $4200
    stz $10
    stz $4F
    lda #100
    sta $4209
    stz $420A
    lda #$20
    sta $4200
    cli
poll:
    lda $4211
    bpl poll
    bra poll

irq:
    pha
    phx
    nop                     ; the loop's phase moves on by 14 clocks a frame
    lda $4211               ; acknowledge
    lda $2137               ; latch H and V
    lda $213F               ; the counters' read order starts over
    lda $213C
    ldx $10
    sta $0200,x
    lda $213C
    inx
    stx $10
    cpx #32
    bcc :+
    stz $4200
    lda #1
    sta $4F
:   plx
    pla
    rti

snes_vectors reset, , irq
