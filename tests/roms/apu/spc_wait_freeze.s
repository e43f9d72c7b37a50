; TEST register ($F0) bits 6-7 at 2 (the wait state of register, boot ROM and
; internal cycles) stop the sound CPU for good: the instruction that writes
; them completes and nothing after it runs. Bits 4-5 at 2 (RAM cycles) only
; slow it down.
;
; The sound program writes $11 to port 1, sets TEST to $2A and back to $0A,
; writes $22, sets TEST to $8A and back to $0A, and writes $33. The S-CPU
; reads port 1 some frames later: $22.
; Results in WRAM: $0100 port 1 as read, $0120 = 1 once read.
.include "header.inc"
snes_header "VELMORA SPC FREEZE"

SPC_BASE = $0300

.include "spc_results.inc"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $0120
    jsr spc_upload
    ldy #$4000              ; about three frames of waiting
:   nop
    nop
    dey
    bne :-
    lda $2141
    sta $0100
    lda #$01
    sta $0120
:   bra :-
    spc_upload_routine

; The sound program, assembled for SPC_BASE.
spc_code:
.org SPC_BASE
    .byte $8F, $11, $F5                 ; mov $F5,#$11
    .byte $8F, $2A, $F0                 ; mov $F0,#$2A      RAM cycles at speed 2
    .byte $8F, $0A, $F0                 ; mov $F0,#$0A
    .byte $8F, $22, $F5                 ; mov $F5,#$22
    .byte $8F, $8A, $F0                 ; mov $F0,#$8A      other cycles at speed 2
    .byte $8F, $0A, $F0                 ; mov $F0,#$0A
    .byte $8F, $33, $F5                 ; mov $F5,#$33
@halt:
    .byte $2F, <(@halt - (* + 1))       ; bra @halt
.reloc
spc_code_end:

snes_vectors reset
