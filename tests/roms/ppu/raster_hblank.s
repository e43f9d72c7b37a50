; Counting H-blanks by polling HVBJOY. After each NMI the CPU waits for the
; end of vblank, counts 100 H-blank starts (bit 6 rising, the first on line 0)
; and turns the brightness to 0 on line 99: lines 1-99 show the white
; backdrop, lines from 100 on are black. The NMI handler sets full brightness.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA RASTER HBLANK"

.segment "CODE"
reset:
    render_start
    stz $212C           ; backdrop only
    stz $212D
    stz $2121
    lda #$FF
    sta $2122
    lda #$7F
    sta $2122
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
main:
    wai
:   lda $4212           ; wait for the end of vblank
    bmi :-
    ldy #100
count_line:
:   bit $4212           ; wait for H-blank to start
    bvc :-
    dey
    beq done
:   bit $4212           ; and to end
    bvs :-
    bra count_line
done:
    stz $2100
    bra main

nmi:
    pha
    lda $4210
    lda #$0F
    sta $2100
    pla
    rti

render_zero_byte

snes_vectors reset, nmi
