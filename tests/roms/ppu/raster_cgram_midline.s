; CGRAM written while lines are drawn. BG1 (mode 0, 2 bpp) shows colour 1
; (red) in columns 0-127; columns 128-255 are the backdrop, colour 0 (blue).
; CGADD points at colour 128, which nothing shows. Every frame the CPU writes
; green to it on line 100 as soon as it sees the line (the beam over the red
; part), and yellow on line 150 after the H counter has reached 110 (the beam
; over the blue part): each write lands in the entry the PPU is reading for
; the pixel at the beam, so the red part turns green from line 101 and the
; blue part yellow from line 151. The NMI handler puts red and blue back in
; vblank.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA RASTER CGRAM2"

.segment "CODE"
reset:
    render_start
    vram_clear
    ldx #$0008          ; tile 1: colour 1 in every pixel (plane 0 set)
    stx $2116
    ldx #$0008
:   lda #$FF
    sta $2118
    stz $2119
    dex
    bne :-
    ldx #$0400          ; map at $0400: tile 1 in tile columns 0-15, tile 0 after
    stx $2116
    ldy #32
map_row:
    ldx #16
:   lda #$01
    sta $2118
    stz $2119
    dex
    bne :-
    ldx #16
:   stz $2118
    stz $2119
    dex
    bne :-
    dey
    bne map_row
    stz $2105           ; mode 0
    lda #$04
    sta $2107           ; BG1 map at $0400
    stz $210B           ; characters at $0000
    lda #$01
    sta $212C           ; BG1 on the main screen
    stz $212D
    jsr set_colours
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
main:
    wai
:   lda $4212           ; wait for the end of vblank
    bmi :-
    lda #$80            ; the first byte only fills the latch: write it early
    sta $2121
    lda #<RGB(0, 31, 0)
    sta $2122
    lda #100
    jsr wait_line
    lda #>RGB(0, 31, 0) ; the beam is over the red part (H 45-90)
    sta $2122
    lda #$80
    sta $2121
    lda #<RGB(31, 31, 0)
    sta $2122
    lda #150
    jsr wait_line
:   lda $2137           ; wait for H 110
    lda $213C
    xba
    lda $213C
    xba
    cmp #110
    bcc :-
    lda #>RGB(31, 31, 0) ; the beam is over the blue part (H 160-220)
    sta $2122
    bra main

; Waits for the line in A (below 256); returns at once after reading it.
wait_line:
    sta $00
:   lda $2137
    lda $213D
    xba
    lda $213D
    xba
    cmp $00
    bcc :-
    rts

; Colour 0 blue, colour 1 red; CGADD left at colour 128.
set_colours:
    stz $2121
    lda #<RGB(0, 0, 31)
    sta $2122
    lda #>RGB(0, 0, 31)
    sta $2122
    lda #<RGB(31, 0, 0)
    sta $2122
    lda #>RGB(31, 0, 0)
    sta $2122
    lda #$80
    sta $2121
    rts

nmi:
    pha
    phx
    lda $4210
    jsr set_colours
    plx
    pla
    rti

render_zero_byte

snes_vectors reset, nmi
