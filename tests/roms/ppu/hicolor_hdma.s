; A picture with more colours than one palette holds: BG mode 3 (8 bpp),
; every one of the 896 tiles of the screen its own, and the palette rewritten
; during the H-blanks while the picture is drawn, so that every tile row can
; have its own colours. Two ways to feed the palette:
; - HDMA: all eight channels in mode 3 to CGADD/CGDATA (colour number twice,
;   colour low, colour high), one colour per channel and line, eight per line
;   (no HDMA mode puts more than two bytes a line into CGDATA). A colour is
;   written into an entry that no line still to be drawn before it needs;
;   the tile data picks the entries. The palette the frame starts with is
;   loaded in V-blank.
; - Line DMA, for sixteen colours a line: an H-IRQ late on every line
;   (HTIME 224, so that the transfer it starts falls in the H-blank) starts a
;   general DMA of channel 6 (one colour number to CGADD) and channel 7
;   (sixteen colours to CGDATA). Both read one stream each, a step per IRQ
;   from the one on line 225 after the NMI to the one on line 224: the
;   V-blank steps load the palette the frame starts with. The IRQ handler keeps X = 32 and Y = 1 (the transfer sizes)
;   and uses A freely: the main loop only waits.
;
; The tests build the picture, the palette writes and the tile data from a
; reference image and patch them into the reserved areas below (the image as
; assembled shows a black screen):
;
;   file $08000  tiles 0-511   (32 KiB, 8 bpp, row-major: tile = row * 32 + column)
;   file $10000  tiles 512-895 (24 KiB)
;   file $18000  HDMA: palette at the start of the frame (512 bytes)
;   file $18200  settings: bit 0 = pseudo-hires (BG1 on the main and the sub
;                screen), bit 1 = line DMA instead of HDMA
;   file $18400  HDMA: table of channel N at $18400 + N * $400 (at most 1 KiB each)
;   file $1A400  line DMA: 262 steps of 16 colours (32 bytes each)
;   file $1C800  line DMA: 262 colour numbers, the first entry of each step
.include "header.inc"
.include "render.inc"
snes_header "VELMORA HICOLOR HDMA"

TILE_COUNT = 32 * 28
MAP_VRAM = $7000        ; word address of the 32x32 tile map
HDMA_TABLE_SIZE = $0400
LINE_STEPS = 262        ; one H-IRQ per line of the frame

.segment "BANK1"
tiles_low:
    .res $8000, 0

.segment "BANK2"
tiles_high:
    .res TILE_COUNT * 64 - $8000, 0

.segment "BANK3"
start_palette:
    .res $0200, 0
settings:
    .byte 0
    .res $01FF, 0
hdma_tables:
    .res 8 * HDMA_TABLE_SIZE, 0
line_colours:
    .res LINE_STEPS * 32, 0
    .res $0400 - LINE_STEPS * 32 .mod $0400, 0
line_entries:
    .res LINE_STEPS, 0

.assert tiles_low = $018000, error, "tile data moved"
.assert tiles_high = $028000, error, "tile data moved"
.assert start_palette = $038000, error, "palette moved"
.assert settings = $038200, error, "settings moved"
.assert hdma_tables = $038400, error, "HDMA tables moved"
.assert line_colours = $03A400, error, "line colours moved"
.assert line_entries = $03C800, error, "line entries moved"

.segment "CODE"
reset:
    render_start
    vram_upload tiles_low, $0000, $8000
    vram_upload tiles_high, $4000, TILE_COUNT * 64 - $8000
    ; Tile map: tile n at row n / 32, column n % 32; the rows below the
    ; picture use tile 0.
    ldx #MAP_VRAM
    stx $2116
    rep #$20
    .a16
    ldx #$0000
:   txa
    sta $2118
    inx
    cpx #TILE_COUNT
    bne :-
:   stz $2118
    inx
    cpx #32 * 32
    bne :-
    sep #$20
    .a8
    lda #$03
    sta $2105           ; mode 3: BG1 8 bpp
    lda #>MAP_VRAM
    sta $2107           ; BG1 map, 32x32
    stz $210B           ; BG1 characters at $0000
    lda #$FF
    sta $210E           ; vertical scroll -1: picture row 0 shows BG row 0
    lda #$03
    sta $210E
    lda #$01
    sta $212C           ; BG1 on the main screen
    lda f:settings
    and #$01
    beq :+
    lda #$01
    sta $212D           ; and on the sub screen
    lda #$08
    sta $2133           ; pseudo-hires
:   lda f:settings
    and #$02
    bne :+
    jsr load_palette
    jsr set_hdma
    lda #$FF
    sta $420C
    lda #$80
    sta $4200
    bra @shown
:   jsr set_line_dma
    ldx #224
    stx $4207           ; HTIME
    ldx #32
    ldy #1
    lda #$90
    sta $4200           ; NMI and an H-IRQ on every line
    cli
@shown:
    lda #$0F
    sta $2100
main:
    wai
    bra main

; Each frame starts from the stored palette: by HDMA, the upload borrows
; channel 7, whose HDMA settings are put back after it; by line DMA, the
; streams start over.
nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    phy
    sep #$20
    .a8
    lda $4210
    lda f:settings
    and #$02
    bne :+
    jsr load_palette
    jsr set_hdma
    bra @done
:   jsr set_line_dma
@done:
    rep #$30
    .a16
    ply
    plx
    pla
    rti
    .a8

load_palette:
    stz $2121
    stz $4370
    lda #$22
    sta $4371
    ldx #.loword(start_palette)
    stx $4372
    lda #^start_palette
    sta $4374
    ldx #$0200
    stx $4375
    lda #$80
    sta $420B
    rts

; Channels 0-7: mode 3 to $2121, table N at hdma_tables + N * HDMA_TABLE_SIZE.
set_hdma:
    ldx #$0000
    ldy #.loword(hdma_tables)
:   lda #$03
    sta $4300,x
    lda #$21
    sta $4301,x
    lda #^hdma_tables
    sta $4304,x
    rep #$20
    .a16
    tya
    sta $4302,x
    clc
    adc #HDMA_TABLE_SIZE
    tay
    txa
    clc
    adc #$0010
    tax
    sep #$20
    .a8
    cpx #$0080
    bne :-
    rts

; One line DMA step: the colour number, then sixteen colours.
irq:
    lda $4211
    sty $4365
    stx $4375
    lda #$C0
    sta $420B
    rti

set_line_dma:
    stz $4360
    lda #$21
    sta $4361
    ldx #.loword(line_entries)
    stx $4362
    lda #^line_entries
    sta $4364
    stz $4370
    lda #$22
    sta $4371
    ldx #.loword(line_colours)
    stx $4372
    lda #^line_colours
    sta $4374
    rts

render_zero_byte

snes_vectors reset, nmi, irq
