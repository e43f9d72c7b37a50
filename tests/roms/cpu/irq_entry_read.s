; The interrupt sequence's first cycle reads the opcode at PC, which it then
; replaces: when PC stands at $2137 that read latches the H/V counters. The
; program latches the counters on line 20 (LDA $2137), waits with I set for
; the V-IRQ of line 100, then clears I and jumps to $2137: the IRQ, up all
; along, comes right after the jump, with PC there. The handler keeps the
; latched V counter and the line it runs on, and stays.
; Results in WRAM:
;   $40/$41  V latched (100: the entry's read latched it; 20 without it)
;   $42      the line the handler reads its first counter on (low byte)
;   $4F      1 when done
.include "header.inc"
snes_header "VELMORA IRQ ENTRY"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $4200
    lda #$FF
    sta $4201
    stz $420A
    lda #20
    sta $4209
    lda #$20
    sta $4200
    wai
    lda $4211
    lda $2137
    lda #100
    sta $4209
    wai
    cli
    jmp $2137

irq:
    stz $4200
    lda $4211
    lda $213F               ; the counters' read order starts over
    lda $213D
    sta $40
    lda $213D
    and #$01
    sta $41
    lda $2137
    lda $213D
    sta $42
    lda $213D
    lda #1
    sta $4F
:   bra :-

snes_vectors reset, , irq
