; The multiply/divide unit takes one step per CPU cycle after the write that
; starts it (8 for a multiply, 16 for a divide); RDDIV and RDMPY show the
; partial values in between, a read the steps of the cycles before its own.
; The code runs from slow ROM (8-clock cycles), and each result is a 16-bit
; read: its low byte 4 + 2n cycles after the start (n NOPs between, 3 + 2n
; steps), its high byte a cycle later. Results in WRAM from $0100, a word
; each:
;   $0100-$010F  $AA55 / 7 (RDDIV starting from $FFFF): RDDIV and RDMPY for
;                n = 0, 1, 5, 6
;   $0110-$0115  $F7 x $ED: RDMPY for n = 0, 1, 2
;   $0116        RDDIV for n = 0
;   $0118        RDMPY after a second WRMPYB write 6 cycles into a multiply
;                (the unit busy: the product so far cleared, its last two
;                steps still taken; a write meets the step of its own cycle)
;   $011A        1 when done
;   $011C        RDDIV of $AA55 / 7 started by a 16-bit write of $4206/$4207:
;                the divide starts in the low byte's cycle, so the read
;                (5 and 6 cycles after it) sees 4 and 5 steps
.include "header.inc"
snes_header "VELMORA ALU TIMING"

.macro nops n
    .repeat n
    nop
    .endrepeat
.endmacro

; AA55 / 7 started with RDDIV at $FFFF (left by a divide by zero), n NOPs,
; then a 16-bit read of `reg` into `dest`. Each case first lets the unit
; finish what the case before started.
.macro divide_case n, reg, dest
    nops 9
    ldx #$AA55
    stx $4204
    stz $4206
    nops 9
    lda #7
    sta $4206
    nops n
    ldx reg
    stx dest
.endmacro

.macro multiply_case n, reg, dest
    nops 9
    lda #$F7
    sta $4202
    lda #$ED
    sta $4203
    nops n
    ldx reg
    stx dest
.endmacro

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $011A
    divide_case 0, $4214, $0100
    divide_case 0, $4216, $0102
    divide_case 1, $4214, $0104
    divide_case 1, $4216, $0106
    divide_case 5, $4214, $0108
    divide_case 5, $4216, $010A
    divide_case 6, $4214, $010C
    divide_case 6, $4216, $010E
    multiply_case 0, $4216, $0110
    multiply_case 1, $4216, $0112
    multiply_case 2, $4216, $0114
    multiply_case 0, $4214, $0116
    nops 9
    lda #$F7
    sta $4202
    lda #$ED
    sta $4203
    lda #$99
    sta $4203
    nops 8
    ldx $4216
    stx $0118
    nops 9
    ldx #$AA55
    stx $4204
    stz $4206
    nops 9
    ldx #$0007
    stx $4206
    ldx $4214
    stx $011C
    lda #$01
    sta $011A
:   bra :-

snes_vectors reset
