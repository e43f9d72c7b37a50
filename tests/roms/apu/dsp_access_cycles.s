; An S-DSP register access of the sound CPU is made on its own cycle of the
; instruction, so it sees the S-DSP samples of the cycles before that cycle and
; not of those before the instruction's first.
;
; Every sample overwrites ENVX of voice 0 (silent: 0). The sound program locks
; onto the samples: a loop of 33 cycles writes $88 there and reads it back
; three cycles later, and the first pass to read 0 after one that read $88
; has a sample on the second cycle after its write, cycle f. Then:
;   MOV $F3,#$88 started on f + 29 writes on f + 33, after the sample of
;     f + 32: the read after it sees $88;
;   MOV $F3,#$88 started on f + 27 writes on f + 31: the sample overwrites it;
;   MOV A,!$00F3 started on f + 30 reads on f + 33: it sees the sample's 0.
; Results in WRAM: $0100 = $88, $0101 = $00, $0102 = $00, and $0120 = 1 once
; all arrived.
.include "header.inc"
snes_header "VELMORA DSP CYCLES"

SPC_BASE = $0300
ENTRIES = 3
RESULTS = $0F                       ; result k at RESULTS + k

.include "spc_results.inc"

.segment "CODE"
reset:
    spc_results_main

; 21 cycles: nine NOPs and a NOTC.
.macro wait21
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $ED
.endmacro

; Locks onto the samples; the next instruction starts on f + 25.
.macro lock_on_sample
    .local miss, hit
miss:
    .byte $8F, $88, $F3                 ; mov $F3,#$88      write on cycle 4
    .byte $E4, $F3                      ; mov a,$F3         read on cycle 2
    wait21
    .byte $F0, <(miss - (* + 1))        ; beq miss          until a pass misses the sample
    .byte $00                           ; nop               33 cycles to the next write
hit:
    .byte $8F, $88, $F3                 ; mov $F3,#$88
    .byte $E4, $F3                      ; mov a,$F3
    wait21
    .byte $D0, <(hit - (* + 1))         ; bne hit           33 cycles a pass
.endmacro

; The sound program, assembled for SPC_BASE.
spc_code:
.org SPC_BASE
    .byte $8F, $08, $F2                 ; mov $F2,#$08      ENVX of voice 0
    lock_on_sample
    .byte $00, $00                      ; nop x2            f + 25 -> f + 29
    .byte $8F, $88, $F3                 ; mov $F3,#$88      writes on f + 33
    .byte $E4, $F3                      ; mov a,$F3
    .byte $C4, $10                      ; mov $10,a
    lock_on_sample
    .byte $00                           ; nop               f + 25 -> f + 27
    .byte $8F, $88, $F3                 ; mov $F3,#$88      writes on f + 31
    .byte $E4, $F3                      ; mov a,$F3
    .byte $C4, $11                      ; mov $11,a
    lock_on_sample
    .byte $8F, $88, $F3                 ; mov $F3,#$88      writes on f + 29
    .byte $E5, $F3, $00                 ; mov a,!$00F3      reads on f + 33
    .byte $C4, $12                      ; mov $12,a
    spc_answer_loop
.reloc
spc_code_end:

snes_vectors reset
