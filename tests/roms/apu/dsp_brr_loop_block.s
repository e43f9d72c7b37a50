; A sample that loops on its own single block: after the block's end the
; decoder goes on at the loop address, so whatever byte happens to follow the
; block in audio RAM plays no part. Each pass sets the voice's ENDX bit.
;
; The sound program plays three such samples of one constant value on voices
; 0, 1 and 2 at pitch $1000 (one sample a sample, so a pass lasts 16) under a
; direct GAIN. Their blocks are followed by $00, $01 (what would end a sample
; without a loop) and $03. Once the voices sound it clears ENDX, then four
; times, about 20 samples apart: reads ENVX and OUTX of the three voices and
; ENDX, and clears ENDX again.
; Results in WRAM: record r (0..3) at $0100 + 7r: ENVX 0, OUTX 0, ENVX 1,
; OUTX 1, ENVX 2, OUTX 2, ENDX; $0120 = 1 once all arrived.
.include "header.inc"
snes_header "VELMORA DSP BRR LOOP"

SPC_BASE = $0300
ENTRIES = 28
RESULTS = $2F                       ; result k at RESULTS + k

.include "spc_results.inc"

.segment "CODE"
reset:
    spc_results_main

; Keeps an S-DSP register as the next result.
.macro dsp_keep register
    .byte $8F, register, $F2            ; mov $F2,#register
    .byte $E4, $F3                      ; mov a,$F3
    .byte $D4, RESULTS + 1              ; mov RESULTS+1+x,a
    .byte $3D                           ; inc x
.endmacro

; About 6 * count cycles.
.macro spc_wait count
    .local loop
    .byte $8D, count                    ; mov y,#count
loop:
    .byte $FE, <(loop - (* + 1))        ; dbnz y,loop
.endmacro

; A voice playing source n at pitch $1000 under direct GAIN level $7F0.
.macro voice_set n
    dsp_set n * $10 + $04, n            ; SRCN
    dsp_set n * $10 + $02, $00          ; PITCH $1000
    dsp_set n * $10 + $03, $10
    dsp_set n * $10 + $05, $00          ; GAIN in control:
    dsp_set n * $10 + $07, $7F          ;   direct
.endmacro

; The sound program, assembled for SPC_BASE.
spc_code:
.org SPC_BASE
    dsp_set $6C, $20                    ; FLG: running, echo writes off
    dsp_set $5D, >directory             ; DIR
    voice_set 0
    voice_set 1
    voice_set 2
    dsp_set $4C, $07                    ; KON voices 0-2
    spc_wait 128                        ; 24 samples: past the key-on delay
    dsp_set $7C, $00                    ; ENDX cleared
    .byte $CD, $00                      ; mov x,#0
record:
    spc_wait 100                        ; about 20 samples: more than a pass
    dsp_keep $08
    dsp_keep $09
    dsp_keep $18
    dsp_keep $19
    dsp_keep $28
    dsp_keep $29
    dsp_keep $7C
    dsp_set $7C, $00                    ; ENDX cleared
    .byte $C8, ENTRIES                  ; cmp x,#ENTRIES
    .byte $D0, <(record - (* + 1))      ; bne record
    spc_answer_loop
    .res $0400 - *
directory:
    .word loop0, loop0                  ; each source starts and loops at its block
    .word loop1, loop1
    .word loop2, loop2
loop0:
    .byte $C3                           ; shift 12, filter 0, end and loop
    .repeat 8
    .byte $77                           ; sixteen samples of 14,336
    .endrepeat
    .byte $00
loop1:
    .byte $C3
    .repeat 8
    .byte $77
    .endrepeat
    .byte $01
loop2:
    .byte $C3
    .repeat 8
    .byte $77
    .endrepeat
    .byte $03
.reloc
spc_code_end:

snes_vectors reset
