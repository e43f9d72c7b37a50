; A key-on restarts the voice: the S-DSP silences it at once, keeps it silent
; for its key-on delay, then plays the sample from its first block with the
; new envelope, however low the pitch. No sample of the old sound is heard
; under the new envelope.
;
; The sound program plays a constant sample on voice 0 at pitch $0100 with
; attack rate $F, decaying to a quiet sustain at level $100. It reads
; OUTX, keys the voice on again and reads OUTX once every sample (32 cycles)
; for 31 samples.
; Results in WRAM: $0100 = OUTX of voice 0 before the key-on, $0101-$011F =
; OUTX at the 31 samples after the key-on write, and $0120 = 1 once all
; arrived.
.include "header.inc"
snes_header "VELMORA DSP KEY ON"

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
    dsp_set $04, $00                    ; SRCN 0
    dsp_set $02, $00                    ; PITCH $0100
    dsp_set $03, $01
    dsp_set $05, $FF                    ; ADSR: attack $F, decay 7
    dsp_set $06, $00                    ; sustain level $100, sustain rate 0
    dsp_set $4C, $01                    ; KON voice 0
    .byte $CD, 40                       ; mov x,#40
@settle:
    .byte $8D, $00                      ; mov y,#0
@inner:
    .byte $FE, <(@inner - (* + 1))      ; dbnz y,@inner
    .byte $1D                           ; dec x
    .byte $D0, <(@settle - (* + 1))     ; bne @settle    about 1,900 samples
    .byte $8F, $09, $F2                 ; mov $F2,#$09   OUTX of voice 0
    .byte $E4, $F3                      ; mov a,$F3
    .byte $C4, RESULTS + 1              ; mov RESULTS+1,a     the quiet note
    dsp_set $4C, $01                    ; KON voice 0 again
    .byte $8F, $09, $F2                 ; mov $F2,#$09
    .byte $CD, $01                      ; mov x,#1
@record:
    .byte $E4, $F3                      ; mov a,$F3           3 cycles
    .byte $D4, RESULTS + 1              ; mov RESULTS+1+x,a   5
    .byte $3D                           ; inc x               2
    .repeat 8
    .byte $00                           ; nop                 2 each
    .endrepeat
    .byte $C8, ENTRIES                  ; cmp x,#ENTRIES      2
    .byte $D0, <(@record - (* + 1))     ; bne @record         4
    spc_answer_loop
    .res $0400 - *
directory:
    .word brr, brr                      ; source 0: start, loop
brr:
    .byte $C3                           ; shift 12, filter 0, end and loop
    .repeat 8
    .byte $77                           ; sixteen samples of 14,336
    .endrepeat
.reloc
spc_code_end:

snes_vectors reset
