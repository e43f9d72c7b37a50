; HDMA with the direction bit set moves its bytes from the B bus to the A
; bus: each byte is read from the B address and written at the table (or
; indirect) address, which runs on as usual.
; Channel 1, mode 1 (B, B+1), direct: reads the mode-7 product ports
; $2134/$2135 ($0102 x $03 = $000306) into its own table in work RAM,
; $7E:2000 = $03 ee ee $81 ee ee $00: the bytes after each line count.
; Channel 2, mode 0, direct: reads $2137 on the first line, so HDMA latches
; the counters in its part of the line; table $7E:2100 = $01 ee $00.
; Results in WRAM:
;   $40-41  $7E:2001-2002 after a frame ($06 $03: the product)
;   $42     $7E:2003 (the count $81, untouched)
;   $43-44  $7E:2004-2005 ($06 $03)
;   $45     $7E:2101 (what the latch read gave: open bus, not $EE)
;   $46-47  OPHCT low, high after the frame (the H counter HDMA latched)
;   $48-49  OPVCT low, high (line 0)
;   $4A     STAT78 bit 6 (1: the counters were latched)
;   $4F     1 when done
.include "header.inc"
snes_header "VELMORA HDMA B TO A"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $4200
    stz $420C
    ; M7A = $0102, M7B = $03
    lda #$02
    sta $211B
    lda #$01
    sta $211B
    lda #$03
    sta $211C

    ldx #$0000
:   lda table1,x
    sta f:$7E2000,x
    inx
    cpx #7
    bne :-
    ldx #$0000
:   lda table2,x
    sta f:$7E2100,x
    inx
    cpx #3
    bne :-

    lda #$81                    ; B bus to A bus, mode 1, direct
    sta $4310
    lda #$34
    sta $4311
    ldx #$2000
    stx $4312
    lda #$7E
    sta $4314
    lda #$80                    ; B bus to A bus, mode 0, direct
    sta $4320
    lda #$37
    sta $4321
    ldx #$2100
    stx $4322
    lda #$7E
    sta $4324

    jsr wait_vblank
    lda #$06
    sta $420C
    jsr wait_display
    jsr wait_vblank
    stz $420C

    lda f:$7E2001
    sta $40
    lda f:$7E2002
    sta $41
    lda f:$7E2003
    sta $42
    lda f:$7E2004
    sta $43
    lda f:$7E2005
    sta $44
    lda f:$7E2101
    sta $45
    lda $213F                   ; resets the counter flip-flops
    and #$40
    sta $4A
    lda $213C
    sta $46
    lda $213C
    and #$01
    sta $47
    lda $213D
    sta $48
    lda $213D
    and #$01
    sta $49
    lda #1
    sta $4F
:   bra :-

wait_vblank:
:   lda $4212
    bpl :-
    rts

wait_display:
:   lda $4212
    bmi :-
    rts

table1:
    .byte $03, $EE, $EE, $81, $EE, $EE, $00
table2:
    .byte $01, $EE, $00

snes_vectors reset
