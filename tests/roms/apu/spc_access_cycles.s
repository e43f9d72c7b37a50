; The sound CPU makes each access of an instruction on its own bus cycle, so a
; read of a timer counter sees the ticks of the cycles before that cycle, not
; those before the instruction's first.
;
; Timer 2 counts every 16 cycles (target 1). The sound program locks onto its
; ticks with a loop of 15 cycles that reads the counter each pass: the first
; read to find 0 falls on a tick's own cycle r. It then starts a read
; instruction 13 cycles after r, which sees the tick of cycle r and, when its
; read falls 4 or more cycles into it, also the tick of cycle r + 16:
;   MOV A,$FF        read on cycle 2  -> 1
;   MOV A,!$00FF     read on cycle 3  -> 1
;   MOV A,$FF+X      read on cycle 3  -> 1 (an internal cycle adds X)
;   MOV A,!$00FF+X   read on cycle 4  -> 2
;   MOV A,[$20+X]    read on cycle 5  -> 2 (pointer $00FF at $20)
;   MOV A,[$20]+Y    read on cycle 5  -> 2
;   MOVW YA,$FE      $FF read on cycle 4 (after an internal cycle) -> Y = 2
; Results in WRAM: entry k at $0100 + k, and $0120 = 1 once all arrived.
.include "header.inc"
snes_header "VELMORA SPC CYCLES"

SPC_BASE = $0300
ENTRIES = 7

RESULTS = $0F                       ; result k at RESULTS + k

.include "spc_results.inc"

.segment "CODE"
reset:
    spc_results_main

; Locks onto timer 2's ticks; the next instruction starts 13 cycles after the
; tick's cycle r.
.macro lock_on_tick
    .local lock
    .byte $E4, $FF                      ; mov a,$FF         clear the counter
    .byte $00, $00, $00, $00            ; nop x4
    .byte $2F, $00                      ; bra +0            15 cycles to the next read
lock:
    .byte $E4, $FF                      ; mov a,$FF         read on cycle 2
    .byte $00, $00, $00, $00            ; nop x4
    .byte $D0, <(lock - (* + 1))        ; bne lock          15 cycles a pass
    .byte $00                           ; nop               r + 11 -> r + 13
.endmacro

; The sound program, assembled for SPC_BASE.
spc_code:
.org SPC_BASE
    .byte $8F, $00, $F1                 ; mov $F1,#0        timers off
    .byte $8F, $01, $FC                 ; mov $FC,#1        timer 2 ticks every stage step
    .byte $8F, $FF, $20                 ; mov $20,#$FF      pointer $00FF at $20
    .byte $8F, $00, $21                 ; mov $21,#$00
    .byte $CD, $00                      ; mov x,#0
    .byte $8D, $00                      ; mov y,#0
    .byte $8F, $04, $F1                 ; mov $F1,#4        timer 2 on
    lock_on_tick
    .byte $E4, $FF                      ; mov a,$FF
    .byte $C4, $10                      ; mov $10,a
    lock_on_tick
    .byte $E5, $FF, $00                 ; mov a,!$00FF
    .byte $C4, $11                      ; mov $11,a
    lock_on_tick
    .byte $F4, $FF                      ; mov a,$FF+x
    .byte $C4, $12                      ; mov $12,a
    lock_on_tick
    .byte $F5, $FF, $00                 ; mov a,!$00FF+x
    .byte $C4, $13                      ; mov $13,a
    lock_on_tick
    .byte $E7, $20                      ; mov a,[$20+x]
    .byte $C4, $14                      ; mov $14,a
    lock_on_tick
    .byte $F7, $20                      ; mov a,[$20]+y
    .byte $C4, $15                      ; mov $15,a
    lock_on_tick
    .byte $BA, $FE                      ; movw ya,$FE
    .byte $CB, $16                      ; mov $16,y
    spc_answer_loop
.reloc
spc_code_end:

snes_vectors reset
