; VRAM written while the picture is drawn. BG1 (mode 0, 2 bpp) shows tile 0
; everywhere; its pixel rows start empty. Each NMI handler writes row 0 of
; tile 0 (colour 1, white) in vblank; the CPU then waits for line 100 and,
; with the display on, writes row 4 the same way: hardware drops that write,
; so picture rows 0, 8, 16, ... are white and all others black.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA RASTER VRAM"

.segment "CODE"
reset:
    render_start
    vram_clear
    lda #$01
    sta $212C           ; BG1 on the main screen
    stz $2105           ; mode 0
    lda #$04
    sta $2107           ; BG1 map at $0400 (all tile 0 after the clear)
    stz $210B           ; characters at $0000
    lda #$FF
    sta $210E           ; vertical scroll -1: picture row 0 shows BG row 0
    lda #$03
    sta $210E
    lda #$01
    sta $2121           ; colour 1 white
    lda #$FF
    sta $2122
    lda #$7F
    sta $2122
    lda #$80
    sta $2115
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
main:
    wai
:   lda $4212           ; wait for the end of vblank
    bmi :-
:   lda $2137
    lda $213D
    xba
    lda $213D
    xba
    cmp #100
    bcc :-
    ldx #$0004          ; row 4 of tile 0, display on
    stx $2116
    lda #$FF
    sta $2118
    stz $2119
    bra main

nmi:
    pha
    phx
    lda $4210
    ldx #$0000          ; row 0 of tile 0, in vblank
    stx $2116
    lda #$FF
    sta $2118
    stz $2119
    plx
    pla
    rti

render_zero_byte

snes_vectors reset, nmi
