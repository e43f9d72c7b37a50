; A CPU halted in WAI with NMI and IRQ off: nothing wakes it, so it sleeps
; frame after frame. $10 marks the WAI reached; $11 counts the NMI handler's
; runs and $12 the wake-ups, both 0 until something outside turns the NMI on
; ($4200 bit 7): then the handler runs, the CPU goes on after its WAI and
; stops (STP).
.include "header.inc"
snes_header "VELMORA WAI ASLEEP"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $10
    stz $11
    stz $12
    stz $4200           ; no NMI, no IRQ
    inc $10
    wai
    inc $12
    stp

nmi:
    pha
    lda $4210
    inc $11
    pla
    rti

snes_vectors reset, nmi
