; The S-DSP works out a voice's next envelope level every sample, by the mode
; in control, and checks that level against the limits even on the samples
; where the mode's rate does not fire:
; - a GAIN decrease that would take the level below 0 ends the attack, so an
;   ADSR envelope taking over afterwards decays from 0 and never rises;
; - the decay turns to sustain as soon as the level to come has its bits 10-8
;   at the sustain level, so the last decay step is never taken;
; - the bent-line GAIN increase steps by 8 once the level it worked out the
;   sample before reached $600, one step before the level itself does.
;
; The sound program keys on three voices of one constant sample:
; voice 0 under a linear-decrease GAIN of rate 31, switched to ADSR (attack
; rate $F, sustain level 7, sustain rate 0) 64 samples later; voice 1 under
; ADSR (attack $F, decay rate 7, sustain level 6, sustain rate 0); voice 2
; under a bent-line GAIN of rate $1C (a step every 4 samples). 64 samples
; after the switch it reads ENVX of voices 0 and 1, then reads ENVX of
; voice 2 until it reaches $62 and notes whether it ever read $5F.
; Results in WRAM: $0100 = ENVX of voice 0, $0101 = ENVX of voice 1, $0102 =
; 1 when voice 2's ENVX passed through $5F, and $0120 = 1 once all arrived.
.include "header.inc"
snes_header "VELMORA DSP ENVELOPE"

SPC_BASE = $0300
ENTRIES = 3
RESULTS = $2F                       ; result k at RESULTS + k

.include "spc_results.inc"

.segment "CODE"
reset:
    spc_results_main

; About 32 samples.
.macro wait_32_samples
    .local wait
    .byte $8D, 0                        ; mov y,#0
wait:
    .byte $FE, <(wait - (* + 1))        ; dbnz y,wait
.endmacro

; The sound program, assembled for SPC_BASE.
spc_code:
.org SPC_BASE
    dsp_set $6C, $20                    ; FLG: running, echo writes off
    dsp_set $5D, >directory             ; DIR
    .repeat 3, voice
    dsp_set (voice << 4) | $04, $00     ; SRCN 0
    dsp_set (voice << 4) | $03, $10     ; PITCH $1000
    .endrepeat
    dsp_set $05, $00                    ; voice 0: GAIN in control,
    dsp_set $07, $9F                    ;   linear decrease, rate 31
    dsp_set $16, $C0                    ; voice 1: sustain level 6, rate 0
    dsp_set $15, $FF                    ;   ADSR, attack $F, decay 7
    dsp_set $25, $00                    ; voice 2: GAIN in control,
    dsp_set $27, $FC                    ;   bent increase, rate $1C
    .byte $8F, 0, RESULTS + 3           ; mov RESULTS+3,#0
    dsp_set $4C, $07                    ; KON voices 0-2
    wait_32_samples
    wait_32_samples
    dsp_set $06, $E0                    ; voice 0: sustain level 7, rate 0
    dsp_set $05, $8F                    ;   ADSR, attack $F
    wait_32_samples
    wait_32_samples
    .byte $8F, $08, $F2                 ; mov $F2,#$08   ENVX of voice 0
    .byte $E4, $F3                      ; mov a,$F3
    .byte $C4, RESULTS + 1              ; mov RESULTS+1,a
    .byte $8F, $18, $F2                 ; mov $F2,#$18   ENVX of voice 1
    .byte $E4, $F3                      ; mov a,$F3
    .byte $C4, RESULTS + 2              ; mov RESULTS+2,a
    .byte $8F, $28, $F2                 ; mov $F2,#$28   ENVX of voice 2
@bent:
    .byte $E4, $F3                      ; mov a,$F3
    .byte $68, $5F                      ; cmp a,#$5F
    .byte $D0, 3                        ; bne +3
    .byte $8F, 1, RESULTS + 3           ; mov RESULTS+3,#1
    .byte $68, $62                      ; cmp a,#$62
    .byte $90, <(@bent - (* + 1))       ; bcc @bent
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
