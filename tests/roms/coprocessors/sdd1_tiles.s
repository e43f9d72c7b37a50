; S-DD1 tiles: every frame, in the vblank, the 65816 has the S-DD1 decompress
; 64 tiles of 2 bpp characters straight into VRAM (DMA channel 0 from bank
; $C0 with the channel's bits set in $4800 and $4801), and scrolls BG1, whose
; map repeats the 64 tiles, one pixel further. The compressed stream below was
; made with the tests' S-DD1 encoder (tests/runtime/machine/sdd1/sdd1_encoder.h,
; type 0, no context bits) from: tile t, row r, plane 0 =
; (t & 1 ? $F0 : $0F) ^ (r < t / 8 ? $FF : 0), plane 1 = (t & 2 ? $CC : $33) &
; (r & 1 ? $FF : $AA).
.include "header.inc"
.include "render.inc"

TILEMAP = $0400
SCROLL = $0010                    ; direct-page byte
TILE_BYTES = 64 * 16

; An S-DD1 board: chipset $43 (ROM, RAM and the chip), maker $33.
.pushseg
.segment "HEADER"
    .byte "VELMORA SDD1 TILES"
    .res 21 - .strlen("VELMORA SDD1 TILES"), $20
    .byte SNES_MAP_MODE
    .byte $43
    .byte SNES_ROM_SIZE
    .byte $00
    .byte $01, $33, $00
    .word $FFFF, $0000
.popseg

.segment "CODE"
reset:
    render_start
    vram_clear
    cgram_upload palette, 0, 8
    ; the map: entry i shows tile i mod 64
    lda #$80
    sta $2115
    ldx #TILEMAP
    stx $2116
    rep #$20
    .a16
    ldx #$0000
@map:
    txa
    and #$003F
    sta $2118
    inx
    cpx #32 * 32
    bne @map
    sep #$20
    .a8
    stz $2105                     ; mode 0
    lda #>TILEMAP >> 2
    sta $2107
    stz $210B
    lda #$01
    sta $212C
    stz SCROLL
    stz $4804                     ; banks $C0-$CF: the first MiB of ROM
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
frame:
    wai
    lda #$80
    sta $2100
    lda #$01
    sta $4800
    sta $4801
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #.loword(stream) - $8000  ; its ROM offset, read through bank $C0
    stx $4302
    lda #$C0
    sta $4304
    ldx #TILE_BYTES
    stx $4305
    lda #$01
    sta $420B
    lda SCROLL
    sta $210D
    stz $210D
    inc SCROLL
    lda #$0F
    sta $2100
    bra frame

nmi:
    pha
    lda $4210
    pla
    rti

render_zero_byte

palette:
    .word RGB(0, 0, 8), RGB(31, 8, 0), RGB(0, 24, 8), RGB(31, 31, 31)

stream:
    .byte $00, $A2, $60, $5A, $21, $00, $00, $00, $00, $14, $44, $00, $B4, $63, $32, $08
    .byte $B8, $00, $08, $00, $C0, $09, $F3, $8E, $76, $00, $38, $40, $CE, $60, $FD, $50
    .byte $03, $C1, $8A, $BB, $5B, $03, $A8, $30, $61, $29, $77, $14, $90, $78, $A6, $A5
    .byte $B1, $02, $20, $AF, $3B, $7D, $E4, $64, $0C, $E0, $C7, $DB, $10, $07, $B1, $7F
    .byte $CF, $AF, $B8, $30, $CB, $25, $5F, $B9, $00, $F6, $AA, $1B, $3E, $9E, $03, $4A
    .byte $D7, $3E, $D8, $2C, $3A, $4C, $FE, $BB, $D0, $B1, $95, $A0, $E3, $EC, $2C, $3B
    .byte $06, $7E, $FD, $E8, $B1, $8A, $A7, $7E, $8B, $9C, $29, $92, $4F, $76, $F5, $A0
    .byte $37, $15, $77, $6F, $E8, $6D, $E2, $56, $26, $DA, $9C, $D0, $21, $EB, $7E, $F8
    .byte $53, $41, $F9, $17, $77, $E0, $97, $88, $C3, $FF, $5E, $09, $1D, $9A, $13, $B5
    .byte $F3, $80, $96, $BF, $F7, $B4, $08, $3D, $54, $9B, $F5, $D8, $14, $CC, $6F, $EB
    .byte $C2, $9D, $98, $7A, $A7, $5D, $B6, $E1, $55, $1B, $C5, $DF, $8A, $A2, $8A, $6D
    .byte $D5, $07, $C2, $0B, $93, $E7, $F4, $04, $47, $89, $B7, $FD, $1B, $40, $D0

snes_vectors reset, nmi
