; Mode 7 with known matrices: the NMI handler applies scene (NMI count & 3)
; of the table below, so four consecutive frames show the four scenes.
;
; The 128x128 map holds tile 3 (green, the axes) in map row 0 and column 0
; and elsewhere a checkerboard of tile 1 (white F on blue) and tile 2
; (yellow F on red). Tile 0 (grey hatch) appears only as the fill outside the
; map (M7SEL $C0). The backdrop is dark navy. All scenes use vertical offset
; -1, so screen row r is line offset r.
.include "header.inc"
.include "render.inc"
snes_header "VELMORA RENDER MODE7"

count = $02
tmp   = $03

.segment "CODE"
reset:
    render_start
    vram_clear
    ; map: low bytes, address incremented after $2118
    stz $2115
    ldx #$0000
    stx $2116
    dma0 $00, $2118, m7_map, $4000
    ; characters: high bytes
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    dma0 $00, $2119, m7_chars, m7_chars_end - m7_chars
    cgram_upload palette, 0, palette_end - palette

    lda #$07
    sta $2105           ; mode 7
    lda #$01
    sta $212C           ; BG1 on the main screen
    stz $212D
    stz count
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
main:
    wai
    bra main

.macro m7_reg reg, offset
    lda scenes+offset,x
    sta reg
    lda scenes+offset+1,x
    sta reg
.endmacro

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    sep #$20
    .a8
    lda $4210
    lda count           ; record offset = (count & 3) * 18
    inc count
    and #$03
    asl
    sta tmp
    asl
    asl
    asl
    clc
    adc tmp
    rep #$20
    .a16
    and #$00FF
    tax
    sep #$20
    .a8
    lda scenes,x
    sta $211A           ; M7SEL
    m7_reg $211B, 2     ; A
    m7_reg $211C, 4     ; B
    m7_reg $211D, 6     ; C
    m7_reg $211E, 8     ; D
    m7_reg $211F, 10    ; centre X
    m7_reg $2120, 12    ; centre Y
    m7_reg $210D, 14    ; H offset
    m7_reg $210E, 16    ; V offset
    rep #$30
    .a16
    plx
    pla
    rti
    .a8

render_zero_byte

; M7SEL, unused, then A, B, C, D, centre X, centre Y, H offset, V offset
scenes:
    ; identity: texel (x, r)
    .byte $00, 0
    .word $0100, $0000, $0000, $0100, 0, 0, 0, $1FFF
    ; rotation by 30 degrees about (128, 112), scale 1 (cos = 222/256, sin = 128/256), wrap
    .byte $00, 0
    .word $00DE, $0080, $FF80, $00DE, 128, 112, 0, $1FFF
    ; half size (two texels per pixel) from (-64, -33): transparent outside the map
    .byte $80, 0
    .word $0200, $0000, $0000, $0200, 0, 0, $1FC0, $1FDF
    ; both flips, 1.5x shear, offsets 500: tile 0 outside the map
    .byte $C3, 0
    .word $0180, $0040, $FFE0, $0180, 0, 0, 500, 500

palette:
    .word RGB(0, 0, 8)          ; 0 backdrop
    .word RGB(12, 12, 12), RGB(6, 6, 6)
    .res 26, 0
    .word 0, RGB(31, 31, 31), RGB(4, 8, 24)     ; 16: tile 1
    .res 26, 0
    .word 0, RGB(31, 28, 4), RGB(20, 4, 4)      ; 32: tile 2
    .res 26, 0
    .word 0, RGB(0, 8, 0), RGB(4, 24, 4)        ; 48: tile 3
palette_end:

; An F in the tile's colour 1 on its colour 2.
.define F_ROW0 %01111100
.define F_ROW3 %01111000
.define F_STEM %01000000
.macro glyph_row bits, fg, bg
    .repeat 8, col
        .if (bits) & ($80 >> col)
            .byte fg
        .else
            .byte bg
        .endif
    .endrepeat
.endmacro
.macro f_tile fg, bg
    glyph_row F_ROW0, fg, bg
    glyph_row F_STEM, fg, bg
    glyph_row F_STEM, fg, bg
    glyph_row F_ROW3, fg, bg
    glyph_row F_STEM, fg, bg
    glyph_row F_STEM, fg, bg
    glyph_row F_STEM, fg, bg
    glyph_row 0, fg, bg
.endmacro

m7_chars:
    .repeat 8, py               ; tile 0: hatch
    .repeat 8, px
        .byte 1 + ((px + py) & 1)
    .endrepeat
    .endrepeat
    f_tile 17, 18
    f_tile 33, 34
    f_tile 49, 50
m7_chars_end:

.segment "BANK1"
m7_map:
    .repeat 128, ty
    .repeat 128, tx
        .if tx = 0 || ty = 0
            .byte 3
        .else
            .byte 1 + ((tx + ty) & 1)
        .endif
    .endrepeat
    .endrepeat

snes_vectors reset, nmi
