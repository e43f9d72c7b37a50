; Brightness changed in the middle of a drawn line. The backdrop is white at
; full brightness; every frame the CPU waits for line 100, then for the
; H counter to reach 128, and sets brightness 7: line 100 is white up to about
; the column the beam had reached and grey after it, the lines below are grey.
; The NMI handler sets full brightness again.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA RASTER BRIGHT"

.segment "CODE"
reset:
    render_start
    stz $212C           ; backdrop only
    stz $212D
    stz $2121
    lda #<RGB(31, 31, 31)
    sta $2122
    lda #>RGB(31, 31, 31)
    sta $2122
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
main:
    wai
:   lda $4212           ; wait for the end of vblank
    bmi :-
:   lda $2137           ; wait for line 100
    lda $213D
    xba
    lda $213D
    xba
    cmp #100
    bcc :-
:   lda $2137           ; wait for H 128 (or a later line, H bit 8)
    lda $213C
    xba
    lda $213C
    and #$01
    bne :+
    xba
    cmp #128
    bcc :-
:   lda #$07
    sta $2100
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
