; With EDL 0 the S-DSP's echo buffer is the single 4-byte frame at ESA, and
; every sample starts a new pass over it; a pass takes its length from EDL as
; it stands at the pass's first sample. So after EDL goes from 0 to 1 the
; frame at ESA is written once more (the pass that starts there is 2 KB long)
; and the next samples move on through the buffer.
;
; The sound program turns echo writes on over a silent mix with ESA $20 and
; EDL 0, and waits for a sample to write $2003. It puts $FF at $2003 and
; $2004, sets EDL to 1, waits for $2003 to be written again, puts $FF back
; there, lets seven samples go by and turns echo writes off.
; Results in WRAM: $0100 = $2003 ($FF: not written again), $0101 = $2004 and
; $0102 = $2008 (both $00: written by the samples after), and $0120 = 1 once
; all arrived.
.include "header.inc"
snes_header "VELMORA ECHO EDL 0"

SPC_BASE = $0300
ENTRIES = 3
RESULTS = $0F                       ; result k at RESULTS + k

.include "spc_results.inc"

.segment "CODE"
reset:
    spc_results_main

; The sound program, assembled for SPC_BASE.
spc_code:
.org SPC_BASE
    dsp_set $6C, $20                    ; FLG: echo writes off
    dsp_set $2C, $00                    ; EVOLL, EVOLR, EFB, EON, FIR C0..C7 0:
    dsp_set $3C, $00                    ; the echo input and filter are silent
    dsp_set $0D, $00
    dsp_set $4D, $00
    .repeat 8, tap
    dsp_set (tap << 4) | $0F, $00
    .endrepeat
    dsp_set $6D, $20                    ; ESA $2000
    dsp_set $7D, $00                    ; EDL 0
    .byte $E8, $FF                      ; mov a,#$FF
    .byte $C5, $03, $20                 ; mov !$2003,a
    dsp_set $6C, $00                    ; echo writes on
@first:
    .byte $65, $03, $20                 ; cmp a,!$2003      written by a sample
    .byte $F0, <(@first - (* + 1))      ; beq @first
    .byte $C5, $03, $20                 ; mov !$2003,a
    .byte $C5, $04, $20                 ; mov !$2004,a
    dsp_set $7D, $01                    ; EDL 1
@again:
    .byte $65, $03, $20                 ; cmp a,!$2003      the pass of EDL 1 starts
    .byte $F0, <(@again - (* + 1))      ; beq @again
    .byte $C5, $03, $20                 ; mov !$2003,a
    .byte $8D, 40                       ; mov y,#40
@wait:
    .byte $FE, <(@wait - (* + 1))       ; dbnz y,@wait      seven samples
    dsp_set $6C, $20                    ; echo writes off
    .byte $E5, $03, $20                 ; mov a,!$2003
    .byte $C4, $10                      ; mov $10,a
    .byte $E5, $04, $20                 ; mov a,!$2004
    .byte $C4, $11                      ; mov $11,a
    .byte $E5, $08, $20                 ; mov a,!$2008
    .byte $C4, $12                      ; mov $12,a
    spc_answer_loop
.reloc
spc_code_end:

snes_vectors reset
