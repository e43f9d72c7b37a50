; Feeds the boot ROM's transfer loop from a main-CPU loop that answers each
; echo at once, and counts the bytes moved over eight frames (vertical-blank
; flags in $4210). The boot ROM then takes its own fastest pace, 25 APU cycles
; a byte: 8 x 17,088 / 25 = 5,468 bytes. The count lands in $0040/$0041 and
; $0042 becomes 1.
.include "header.inc"
snes_header "VELMORA APU PACE"

FRAMES = 8

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $42
    stz $4200           ; no NMI: the flag in $4210 still rises each frame
:   lda $2140
    cmp #$AA
    bne :-
:   lda $2141
    cmp #$BB
    bne :-
    stz $2142
    lda #$03
    sta $2143           ; destination $0300
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
:   cmp $2140
    bne :-
    stz $2141           ; every byte sent is 0
    lda #FRAMES
    sta $10
    ldx #$0000
    lda $4210           ; start on a frame's flag
:   bit $4210
    bpl :-
    lda #$FF            ; the first byte's index is 0
next:
    inc a
    sta $2140
:   cmp $2140
    bne :-
    inx
    bit $4210
    bpl next
    dec $10
    bne next
    stx $40
    lda #$01
    sta $42
done:
    bra done

snes_vectors reset
