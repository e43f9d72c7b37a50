; OAM written while lines are drawn. Sprite 0 is a green 8x8 block at
; (8, 20); sprite 1 (red, palette 1) and all others (green) wait below the
; picture. Every frame the NMI handler uploads that OAM in vblank; the CPU then
; waits for line 100 and, with the display on, writes the position word X 128,
; Y 160 through OAMADD 2 (sprite 1). While the picture is drawn the PPU owns
; the OAM address: the word lands on the sprite the PPU is checking at that
; moment, not on sprite 1, so a green block (never the red one) shows at
; (128, 160) for the rest of the frame.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA RASTER OAM"

.segment "CODE"
reset:
    render_start
    vram_clear
    vram_upload obj_char, $0010, 32     ; character 1: colour 1 everywhere
    cgram_upload palette, 128, 64       ; sprite palettes 0-1
    stz $2121                           ; backdrop black
    stz $2122
    stz $2122
    stz $2101                           ; 8x8 and 16x16, name base $0000
    lda #$10
    sta $212C                           ; sprites on the main screen
    stz $212D
    jsr upload_oam
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
main:
    wai
:   lda $4212                           ; wait for the end of vblank
    bmi :-
:   lda $2137
    lda $213D
    xba
    lda $213D
    xba
    cmp #100
    bcc :-
    lda #$02                            ; sprite 1's position word
    sta $2102
    stz $2103
    lda #128
    sta $2104
    lda #160
    sta $2104
    bra main

upload_oam:
    oam_upload oam_table
    rts

nmi:
    pha
    phx
    lda $4210
    jsr upload_oam
    plx
    pla
    rti

obj_char:
    .repeat 8
    .byte $FF, $00
    .endrepeat
    .res 16, 0

palette:
    .word 0, RGB(0, 31, 0)
    .res 28, 0
    .word 0, RGB(31, 0, 0)
    .res 28, 0

oam_table:
    .byte 8, 20, $01, $30               ; sprite 0: green block
    .byte 0, $F0, $01, $32              ; sprite 1: red, below the picture
    .repeat 126
    .byte 0, $F0, $01, $30
    .endrepeat
    .res 32, 0                          ; high table: X bit 8 clear, small

render_zero_byte

snes_vectors reset, nmi
