; The sound CPU's timers under the wait states of its TEST register ($F0):
; an access to RAM waits by bits 4-5; every other cycle (an access to the
; registers at $F0-$FF or the boot ROM, and an internal cycle) by bits 6-7;
; each kind moves the timers on 1, 2, 4 or 8 steps (the CPU cycle itself
; lasting 1, 2, 5 or 10). Bits 6-7 at 2 would stop the CPU and are left out.
;
; For each TEST value of its table the sound program counts the turns of a
; loop of 10 RAM cycles, one register read and two internal cycles (INCW dp,
; MOV A,$FD, BEQ) over one period of timer 0 (target 32: 4,096 steps), then
; answers the S-CPU's requests with the counts through the ports. Results in WRAM: the 16-bit
; count of table entry k at $0100 + 2k ($0A, $1A, $2A, $3A, $4A, $6A, $CA,
; $FA), and $0120 = 1 once every count arrived.
.include "header.inc"
snes_header "VELMORA SPC TIMERS"

SPC_BASE = $0300

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $0120
    jsr spc_upload
    ldx #$0000
request:
    lda #40                 ; a bounded wait for the echo (the counts take a
    sta $01                 ; few frames to measure)
    txa
    inc a                   ; entries are asked for as 1..16
    sta $2140
    sta $00
    ldy #$0000
:   dey
    bne :+
    dec $01
    beq give_up
:   lda $2140
    cmp $00
    bne :--
    lda $2141
    sta $0100,x
    inx
    cpx #16
    bne request
    lda #$01
    sta $0120
give_up:
:   bra :-

; Uploads the sound program to SPC_BASE through the boot ROM and starts it.
spc_upload:
:   lda $2140
    cmp #$AA
    bne :-
:   lda $2141
    cmp #$BB
    bne :-
    ldx #SPC_BASE
    stx $2142
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
:   cmp $2140
    bne :-
    ldx #$0000
@next:
    lda spc_code,x
    sta $2141
    txa
    sta $2140
:   cmp $2140
    bne :-
    inx
    cpx #(spc_code_end - spc_code)
    bne @next
    ldy #SPC_BASE
    sty $2142
    stz $2141
    txa
    inc a
    inc a
    sta $2140
:   cmp $2140
    bne :-
    rts

; The sound program, assembled for SPC_BASE.
spc_code:
.org SPC_BASE
    .byte $8F, $00, $F1                 ; mov $F1,#0        timers off
    .byte $8F, $20, $FA                 ; mov $FA,#32       timer 0 target
    .byte $CD, $00                      ; mov x,#0
@config:
    .byte $F5, <@tests, >@tests         ; mov a,@tests+x
    .byte $C4, $F0                      ; mov $F0,a         TEST
    .byte $8F, $01, $F1                 ; mov $F1,#1        timer 0 on, from 0
@sync:
    .byte $E4, $FD                      ; mov a,$FD         wait for a tick
    .byte $F0, <(@sync - (* + 1))       ; beq @sync
    .byte $8F, $00, $00                 ; mov $00,#0
    .byte $8F, $00, $01                 ; mov $01,#0
@count:
    .byte $3A, $00                      ; incw $00
    .byte $E4, $FD                      ; mov a,$FD
    .byte $F0, <(@count - (* + 1))      ; beq @count
    .byte $8F, $0A, $F0                 ; mov $F0,#$0A      back to normal speed
    .byte $8F, $00, $F1                 ; mov $F1,#0
    .byte $E4, $00                      ; mov a,$00
    .byte $D5, <@counts, >@counts       ; mov @counts+x,a
    .byte $E4, $01                      ; mov a,$01
    .byte $D5, <(@counts + 1), >(@counts + 1)
    .byte $3D, $3D                      ; inc x, inc x
    .byte $C8, 16                       ; cmp x,#16
    .byte $D0, <(@config - (* + 1))     ; bne @config
@answer:
    .byte $F8, $F4                      ; mov x,$F4         entry asked for (1..16)
    .byte $F5, <(@counts - 1), >(@counts - 1)
    .byte $C4, $F5                      ; mov $F5,a
    .byte $D8, $F4                      ; mov $F4,x         echo: the byte is there
    .byte $2F, <(@answer - (* + 1))     ; bra @answer
@tests:
    .byte $0A, $0A, $1A, $1A, $2A, $2A, $3A, $3A, $4A, $4A, $6A, $6A, $CA, $CA, $FA, $FA
@counts:
    .res 16, 0
.reloc
spc_code_end:

snes_vectors reset
