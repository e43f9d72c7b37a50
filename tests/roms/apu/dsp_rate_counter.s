; The S-DSP steps every envelope by one shared rate counter: two voices with
; the same GAIN rate step on the same samples, however far apart they were
; keyed on.
;
; The sound program sets a linear-increase GAIN of period 32 (rate $13) on
; voice 0 and keys it on, then does the same on voice 1 48 samples later.
; Over the next 64 samples it reads ENVX of voice 0 and of voice 1 in one
; sample every second sample and keeps the difference.
; Results in WRAM: $0100-$011F = ENVX of voice 0 minus ENVX of voice 1 at
; those 32 reads, and $0120 = 1 once all arrived.
.include "header.inc"
snes_header "VELMORA DSP RATES"

SPC_BASE = $0300
ENTRIES = 32
RESULTS = $2F                       ; result k at RESULTS + k

.include "spc_results.inc"

.segment "CODE"
reset:
    spc_results_main

; The sound program, assembled for SPC_BASE.
spc_code:
.org SPC_BASE
    dsp_set $6C, $20                    ; FLG: running, echo writes off
    dsp_set $5D, >directory             ; DIR
    .repeat 2, voice
    dsp_set (voice << 4) | $04, $00     ; SRCN 0
    dsp_set (voice << 4) | $03, $10     ; PITCH $1000
    dsp_set (voice << 4) | $05, $00     ; GAIN in control
    .endrepeat
    dsp_set $07, $D3                    ; voice 0: linear increase, rate $13
    dsp_set $4C, $01                    ; KON voice 0
    .byte $8D, 0                        ; mov y,#0
@apart:
    .byte $FE, <(@apart - (* + 1))      ; dbnz y,@apart   48 samples
    dsp_set $17, $D3                    ; voice 1: the same GAIN
    dsp_set $4C, $02                    ; KON voice 1
    .byte $8D, 0                        ; mov y,#0
@settle:
    .byte $FE, <(@settle - (* + 1))     ; dbnz y,@settle  48 samples
    .byte $CD, $00                      ; mov x,#0
@record:
    .byte $8F, $08, $F2                 ; mov $F2,#$08        5 cycles
    .byte $E4, $F3                      ; mov a,$F3           3  ENVX voice 0
    .byte $8F, $18, $F2                 ; mov $F2,#$18        5
    .byte $80                           ; setc                2
    .byte $A4, $F3                      ; sbc a,$F3           3  minus ENVX voice 1
    .byte $D4, RESULTS + 1              ; mov RESULTS+1+x,a   5
    .byte $3D                           ; inc x               2
    .byte $E4, $00                      ; mov a,$00           3
    .repeat 15
    .byte $00                           ; nop                 2 each
    .endrepeat
    .byte $C8, ENTRIES                  ; cmp x,#ENTRIES      2
    .byte $D0, <(@record - (* + 1))     ; bne @record         4: 64 in all
    spc_answer_loop
    .res $0400 - *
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
