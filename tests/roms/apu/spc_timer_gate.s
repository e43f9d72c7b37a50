; A timer's divider steps on the falling edge of its clock: the prescaler's
; square wave, high in the second half of each period, gated by the TEST
; register ($F0). Stopping the timers through TEST (bit 0 set) while the wave
; is high is a falling edge too, and steps the divider; while it is low it
; does nothing.
;
; Timer 0 (128-cycle period, target 1: its counter counts every step) is
; synced on a tick. Within the low half that follows, the sound program stops
; and restarts the timers four times and reads the counter: 0. It then waits
; into the high half, does the same four times and reads it again: 4, all
; before the next tick.
; Results in WRAM: $0100 the low-half count, $0101 the high-half count, and
; $0120 = 1 once both arrived.
.include "header.inc"
snes_header "VELMORA TIMER GATE"

SPC_BASE = $0300
ENTRIES = 2
RESULTS = $0F                       ; result k at RESULTS + k

.include "spc_results.inc"

.segment "CODE"
reset:
    spc_results_main

; Four stops and restarts, one every 8 cycles (X = $0B stops, Y = $0A runs).
.macro stop_four_times
    .repeat 4
    .byte $D8, $F0                      ; mov $F0,x
    .byte $CB, $F0                      ; mov $F0,y
    .endrepeat
.endmacro

; The sound program, assembled for SPC_BASE.
spc_code:
.org SPC_BASE
    .byte $8F, $00, $F1                 ; mov $F1,#0        timers off
    .byte $8F, $01, $FA                 ; mov $FA,#1        timer 0 target 1
    .byte $CD, $0B                      ; mov x,#$0B
    .byte $8D, $0A                      ; mov y,#$0A
    .byte $8F, $01, $F1                 ; mov $F1,#1        timer 0 on, from 0
@sync:
    .byte $E4, $FD                      ; mov a,$FD         the tick falls 1 to 7 cycles
    .byte $F0, <(@sync - (* + 1))       ; beq @sync         before this read
    stop_four_times                     ; writes on tick + 7 .. tick + 41: the wave is low
    .byte $E4, $FD                      ; mov a,$FD
    .byte $C4, $10                      ; mov $10,a
    .byte $00, $00, $00, $00, $00, $00  ; nop x12
    .byte $00, $00, $00, $00, $00, $00
    stop_four_times                     ; writes on tick + 70 .. tick + 104: high
    .byte $E4, $FD                      ; mov a,$FD
    .byte $C4, $11                      ; mov $11,a
    spc_answer_loop
.reloc
spc_code_end:

snes_vectors reset
