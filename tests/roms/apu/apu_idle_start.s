; Leaves the sound CPU alone for four frames from power-on (vertical-blank
; flags in $4210), then waits for the boot ROM's $AA/$BB and sends it one
; command, and idles. The sound CPU's clock runs from power-on whether or not
; the main CPU has touched a port: $0042 becomes 1 once the boot ROM answered.
.include "header.inc"
snes_header "VELMORA APU IDLE"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $42
    stz $4200           ; no NMI: the flag in $4210 still rises each frame
    lda #4
    sta $10
    lda $4210
wait:
    bit $4210
    bpl wait
    dec $10
    bne wait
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
    lda #$01
    sta $42
done:
    bra done

snes_vectors reset
