; Uploads a small SPC700 program through the IPL boot ROM's handshake, starts
; it, then checks that it answers: the program echoes port 0 plus one back on
; port 0. The echoed value lands in $0040 and $0041 becomes 1.
.include "header.inc"
snes_header "VELMORA APU IPL"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $40
    stz $41
:   lda $2140
    cmp #$AA
    bne :-
:   lda $2141
    cmp #$BB
    bne :-
    lda #$00
    sta $2142
    lda #$03
    sta $2143           ; destination $0300
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
:   cmp $2140
    bne :-
    ldx #$0000
next:
    lda spc_echo,x
    sta $2141
    txa
    sta $2140
:   cmp $2140
    bne :-
    inx
    cpx #(spc_echo_end - spc_echo)
    bne next
    lda #$00
    sta $2142
    lda #$03
    sta $2143           ; entry $0300
    stz $2141
    txa
    inc a
    inc a
    sta $2140
:   cmp $2140
    bne :-
    lda #$42
    sta $2140
:   lda $2140
    cmp #$43
    bne :-
    sta $40
    lda #$01
    sta $41
done:
    bra done

; mov a,$F4 / inc a / mov $F4,a / bra to the start
spc_echo:
    .byte $E4, $F4, $BC, $C4, $F4, $2F, $F9
spc_echo_end:

snes_vectors reset
