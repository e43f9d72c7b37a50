; The S-DSP decodes a voice's samples ahead of the interpolation: halfway
; through a block it starts on the next one. When that next block ends the
; sample without a loop, the voice goes silent and its ENDX bit is set right
; then, so the ending block itself is never heard.
;
; The sound program plays a two-block sample (the second ends it, no loop) of
; one constant value on voice 0 at pitch $1000 (one sample a sample) under a
; direct GAIN, and reads ENVX once every sample (32 cycles) for 31 samples
; after the key-on write, then ENDX.
; Results in WRAM: $0100-$011E = ENVX of voice 0 at those 31 samples, $011F =
; ENDX, and $0120 = 1 once all arrived.
.include "header.inc"
snes_header "VELMORA DSP BRR END"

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
    dsp_set $7C, $00                    ; ENDX cleared
    dsp_set $04, $00                    ; SRCN 0
    dsp_set $02, $00                    ; PITCH $1000
    dsp_set $03, $10
    dsp_set $05, $00                    ; GAIN in control:
    dsp_set $07, $7F                    ;   direct, level $7F0
    dsp_set $4C, $01                    ; KON voice 0
    .byte $8F, $08, $F2                 ; mov $F2,#$08   ENVX of voice 0
    .byte $CD, $00                      ; mov x,#0
@record:
    .byte $E4, $F3                      ; mov a,$F3           3 cycles
    .byte $D4, RESULTS + 1              ; mov RESULTS+1+x,a   5
    .byte $3D                           ; inc x               2
    .repeat 8
    .byte $00                           ; nop                 2 each
    .endrepeat
    .byte $C8, ENTRIES - 1              ; cmp x,#ENTRIES-1    2
    .byte $D0, <(@record - (* + 1))     ; bne @record         4
    .byte $8F, $7C, $F2                 ; mov $F2,#$7C   ENDX
    .byte $E4, $F3                      ; mov a,$F3
    .byte $C4, RESULTS + ENTRIES        ; mov RESULTS+ENTRIES,a
    spc_answer_loop
    .res $0400 - *
directory:
    .word brr, brr                      ; source 0: start, loop
brr:
    .byte $C0                           ; shift 12, filter 0
    .repeat 8
    .byte $77                           ; sixteen samples of 14,336
    .endrepeat
    .byte $C1                           ; shift 12, filter 0, end without loop
    .repeat 8
    .byte $77
    .endrepeat
.reloc
spc_code_end:

snes_vectors reset
