; The S-DSP polls KON two cycles before the end of a sample, every second
; sample: a key-on written in the last two cycles before a polling sample's
; end waits for the next poll, 64 cycles later.
;
; Voice 0 rises by a linear-increase GAIN of rate 31 (ENVX up 2 each
; sample). Each of 32 trials keys it on, then reads its ENVX every 33 cycles
; until one read finds it 4 higher than the one before: that read falls one
; cycle after a sample's end (cycle R = B + 1, with B the end). The trial then
; keys voice 1 on (the same GAIN) at B + 56 + k for trial k = 0..15, and at
; B + 88 + (k - 16) for k = 16..31: each run of 16 writes straddles a sample's
; end (B + 64 and B + 96) from 8 cycles before it; whether that sample polls
; depends on the trial's start. Voice 1's ENVX is read at the same cycle after
; B in every trial.
; Results in WRAM: $0100-$011F = voice 1's ENVX of the 32 trials, and
; $0120 = 1 once all arrived.
.include "header.inc"
snes_header "VELMORA DSP KEY POLL"

SPC_BASE = $0300
ENTRIES = 32
RESULTS = $2F                       ; result k at RESULTS + k
PREV = $02                          ; the last ENVX read while syncing

.include "spc_results.inc"

.segment "CODE"
reset:
    spc_results_main

; Exactly `cycles` (2 or more) cycles that change nothing the trial uses.
.macro idle cycles
    .if (cycles) & 1
    .byte $F8, $00                      ; mov x,$00           3
    .repeat ((cycles) - 3) / 2
    .byte $00                           ; nop                 2
    .endrepeat
    .else
    .repeat (cycles) / 2
    .byte $00
    .endrepeat
    .endif
.endmacro

; One trial: voice 1 keyed on `pad` cycles after the fixed part of the path
; from the syncing read; its ENVX kept as result `trial`.
.macro key_poll_trial trial, pad
    dsp_set $4C, $01                    ; KON voice 0: its rise starts again
    .byte $8D, 64                       ; mov y,#64
:   .byte $FE, <(:- - (* + 1))          ; dbnz y,:-    8 samples
    .byte $8F, $08, $F2                 ; mov $F2,#$08  ENVX voice 0
    .byte $E4, $F3                      ; mov a,$F3
    .byte $C4, PREV                     ; mov PREV,a
:   .byte $E4, $F3                      ; mov a,$F3     3, read on its 3rd (R)
    .byte $FD                           ; mov y,a       2
    .byte $80                           ; setc          2
    .byte $A4, PREV                     ; sbc a,PREV    3
    .byte $CB, PREV                     ; mov PREV,y    4
    .byte $68, $04                      ; cmp a,#4      2
    .byte $F0, 8                        ; beq found     2 (taken: 4)
    idle 11
    .byte $2F, <(:- - (* + 1))          ; bra :-        4: 33 in all
    ; found: R + 18 here
    idle (pad)
    .byte $8F, $4C, $F2                 ; mov $F2,#$4C  5
    .byte $8F, $02, $F3                 ; mov $F3,#$02  KON voice 1, written on
                                        ;   its 5th cycle: R + 27 + pad
    idle 90 - (pad)
    .byte $8D, 128                      ; mov y,#128
:   .byte $FE, <(:- - (* + 1))          ; dbnz y,:-    16 samples
    .byte $8F, $18, $F2                 ; mov $F2,#$18  ENVX voice 1
    .byte $E4, $F3                      ; mov a,$F3
    .byte $C4, RESULTS + 1 + (trial)     ; mov RESULTS+1+trial,a
.endmacro

; The sound program, assembled for SPC_BASE.
spc_code:
.org SPC_BASE
    dsp_set $6C, $20                    ; FLG: running, echo writes off
    dsp_set $5D, >directory             ; DIR
    .repeat 2, voice
    dsp_set (voice << 4) | $04, $00     ; SRCN 0
    dsp_set (voice << 4) | $03, $10     ; PITCH $1000
    dsp_set (voice << 4) | $05, $00     ; GAIN in control
    dsp_set (voice << 4) | $07, $DF     ; linear increase, rate 31
    .endrepeat
    ; The write lands at B + 28 + pad: pad 28..43 puts it at B + 56..71,
    ; pad 60..75 at B + 88..103.
    .repeat 16, k
    key_poll_trial k, 28 + k
    .endrepeat
    .repeat 16, k
    key_poll_trial 16 + k, 60 + k
    .endrepeat
    spc_answer_loop
    .res $1400 - *
directory:
    .word brr, brr                      ; source 0: start, loop
brr:
    .byte $C3                           ; shift 12, filter 0, end and loop
    .repeat 8
    .byte $77
    .endrepeat
.reloc
spc_code_end:

snes_vectors reset
