; A byte HDMA moves over the A bus stays on the CPU's data bus: a read that
; no chip answers returns it when HDMA ran between the read's operand fetch
; and the read itself. HDMA channel 0 writes $5A from its table to $21FF
; (which takes nothing) on every line; the loop reads $21FC, whose open bus
; is otherwise the operand's high byte $21, until it sees something else.
; Results in WRAM:
;   $40     the byte read (HDMA's $5A)
;   $42-43  loop passes before it (a few lines' worth)
;   $4F     1 when done
.include "header.inc"
snes_header "VELMORA HDMA OPEN BUS"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $4200
    stz $420C
    stz $00
    stz $4300                   ; mode 0, A bus to B bus, direct
    lda #$FF
    sta $4301
    ldx #.loword(table)
    stx $4302
    lda #^table
    sta $4304
    jsr wait_vblank
    lda #$01
    sta $420C
    jsr wait_display

    ldx #$0000
@loop:
    lda $21FC
    cmp #$21
    bne @seen
    inx
    bne @loop
@seen:
    sta $40
    stx $42
    stz $420C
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

table:
    .byte $FF
    .res 127, $5A
    .byte $E1
    .res 97, $5A
    .byte $00

snes_vectors reset
