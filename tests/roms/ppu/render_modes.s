; Background modes 0-6 and their layer priorities, one mode per band of 32
; lines (HDMA rewrites BGMODE at each band: band k shows mode k).
;
; Each band holds up to 16 priority pairs, eight per half band (16 lines), one
; per 32-column cell. A pair is two items that overlap by 8 columns: the first
; item covers cell columns 0-15, the second 8-23, columns 24-31 stay backdrop.
; An item is a BG layer's tiles of one priority bit or one 16x16 sprite of one
; priority. The pair table lists the item that the mode's priority order puts
; in front first, so a correct picture shows every first item 16 columns wide
; and every second item 8 columns wide.
;
; Colours (all other CGRAM entries are black):
;   BG1 low dark red, high red      BG2 low dark green, high green
;   BG3 low dark blue, high blue    BG4 low brown, high yellow
;   sprites priority 0 grey, 1 cyan, 2 magenta, 3 white
.include "header.inc"
.include "render.inc"
snes_header "VELMORA RENDER MODES"

OAM_COPY = $1000

; direct-page work variables of the layout code
band        = $02
slot        = $03
item        = $04
row         = $05
col         = $06
tmp         = $07
entry       = $08   ; word
addr        = $0A   ; word
next_sprite = $0C   ; word

; items: layer (0-3 BG1-BG4, 4 sprites) | priority << 4
B1L = $00
B1H = $10
B2L = $01
B2H = $11
B3L = $02
B3H = $12
B4L = $03
B4H = $13
S0  = $04
S1  = $14
S2  = $24
S3  = $34

.segment "CODE"
reset:
    render_start
    vram_clear
    vram_upload bg_chars, $0000, bg_chars_end - bg_chars
    vram_upload sprite_chars, $4000, sprite_chars_end - sprite_chars
    cgram_upload palette, 0, 512

    ; every sprite off screen (Y = 240), 16x16
    rep #$20
    .a16
    ldx #$0000
:   lda #$F000
    sta OAM_COPY,x
    stz OAM_COPY+2,x
    inx
    inx
    inx
    inx
    cpx #$0200
    bne :-
:   lda #$AAAA
    sta OAM_COPY,x
    inx
    inx
    cpx #$0220
    bne :-
    stz next_sprite
    sep #$20
    .a8

    ; lay out the pairs: tilemap entries straight into VRAM, sprites into the OAM copy
    ldy #$0000
pair_loop:
    lda pairs,y
    cmp #$FF
    beq pairs_done
    sta band
    lda pairs+1,y
    sta slot
    lda band            ; tile row = band * 4 + half * 2
    asl
    asl
    sta row
    lda slot
    and #$08
    lsr
    lsr
    clc
    adc row
    sta row
    lda slot            ; tile column = cell * 4
    and #$07
    asl
    asl
    sta col
    lda pairs+2,y
    sta item
    jsr place
    inc col
    lda pairs+3,y
    sta item
    jsr place
    iny
    iny
    iny
    iny
    bra pair_loop
pairs_done:
    oam_upload OAM_COPY

    lda #$02
    sta $2101           ; OBSEL: 8x8 / 16x16, characters at $4000
    stz $2105
    lda #$10
    sta $2107           ; BG1 map $1000
    lda #$14
    sta $2108           ; BG2 map $1400
    lda #$18
    sta $2109           ; BG3 map $1800
    lda #$1C
    sta $210A           ; BG4 map $1C00
    stz $210B           ; all characters at $0000
    stz $210C
    ; horizontal scroll 0, vertical scroll -1 so that BG row 0 is screen row 0
    ldx #$0000
:   stz $210D,x
    stz $210D,x
    lda #$FF
    sta $210E,x
    lda #$03
    sta $210E,x
    inx
    inx
    cpx #$0008
    bne :-
    lda #$1F
    sta $212C           ; BG1-BG4 and sprites on the main screen
    stz $212D

    ; HDMA channel 1: BGMODE per band
    stz $4310
    lda #$05
    sta $4311
    ldx #.loword(mode_bands)
    stx $4312
    lda #^mode_bands
    sta $4314
    lda #$02
    sta $420C
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
main:
    wai
    bra main

nmi:
    pha
    lda $4210
    lda #$02
    sta $420C
    pla
    rti

; Places item at (row, col): a BG layer's 2x2 tiles or one 16x16 sprite.
place:
    lda item
    and #$0F
    cmp #$04
    beq place_sprite
    ; entry = entries[band][layer][priority]
    lda band
    asl
    asl
    sta tmp
    lda item
    and #$03
    clc
    adc tmp
    asl
    sta tmp
    lda item
    lsr
    lsr
    lsr
    lsr
    clc
    adc tmp
    asl
    rep #$20
    .a16
    and #$00FF
    tax
    lda entries,x
    sta entry
    ; map word address = $1000 + layer * $400 + row * 32 + col
    lda item
    and #$0003
    xba
    asl
    asl
    clc
    adc #$1000
    sta addr
    lda row
    and #$00FF
    asl
    asl
    asl
    asl
    asl
    clc
    adc addr
    sta addr
    lda col
    and #$00FF
    clc
    adc addr
    sta addr
    ldx addr
    stx $2116
    lda entry
    sta $2118
    sta $2118
    lda addr
    clc
    adc #32
    tax
    stx $2116
    lda entry
    sta $2118
    sta $2118
    sep #$20
    .a8
    rts

place_sprite:
    rep #$20
    .a16
    lda next_sprite
    asl
    asl
    tax
    inc next_sprite
    sep #$20
    .a8
    lda col
    asl
    asl
    asl
    sta OAM_COPY,x      ; X
    lda row
    asl
    asl
    asl
    sta OAM_COPY+1,x    ; Y
    stz OAM_COPY+2,x    ; tile 0
    lda item            ; priority bits 4-5, palette = priority
    and #$30
    sta tmp
    lsr
    lsr
    lsr
    ora tmp
    sta OAM_COPY+3,x
    rts

render_zero_byte

mode_bands:
    .byte 32, $00, 32, $01, 32, $02, 32, $03, 32, $04, 32, $05, 32, $06, 0

; Tilemap entries by mode, layer and priority bit. Characters (base $0000):
; 2 bpp 8 / 10 / 12 solid colour 1 / 2 / 3; 4 bpp 8 / 10 / 12 / 14 solid
; 1 / 2 / 3 / 7; 8 bpp 8 / 9 solid 1 / 2. Hires modes read the pair n, n+1.
entries:
    .word $0008, $200A, $000C, $240C, $0408, $240A, $0008, $200A  ; mode 0, 2 bpp (+32 per layer)
    .word $0008, $200A, $000C, $200E, $0408, $240A, $0000, $0000  ; mode 1
    .word $0008, $200A, $000C, $200E, $0000, $0000, $0000, $0000  ; mode 2
    .word $0008, $2009, $000C, $200E, $0000, $0000, $0000, $0000  ; mode 3, BG1 8 bpp
    .word $0008, $2009, $000C, $240C, $0000, $0000, $0000, $0000  ; mode 4, BG2 2 bpp
    .word $0008, $200A, $000C, $240C, $0000, $0000, $0000, $0000  ; mode 5
    .word $0008, $200A, $0000, $0000, $0000, $0000, $0000, $0000  ; mode 6

; band (= mode), slot (0-7 upper half, 8-15 lower half), front item, back item.
; BG3 high-priority tiles stay out of tilemap row 0: modes 2 and 6 read that
; row as offset-per-tile data.
pairs:
    ; mode 0: S3 1H 2H S2 1L 2L S1 3H 4H S0 3L 4L
    .byte 0, 0, S3, B1H
    .byte 0, 1, B1H, B2H
    .byte 0, 2, B2H, S2
    .byte 0, 3, S2, B1L
    .byte 0, 4, B1L, B2L
    .byte 0, 5, B2L, S1
    .byte 0, 6, B4H, S0
    .byte 0, 7, S0, B3L
    .byte 0, 8, S1, B3H
    .byte 0, 9, B3H, B4H
    .byte 0, 10, B3L, B4L
    .byte 0, 11, B2L, B3H
    .byte 0, 12, B4H, B3L
    .byte 0, 13, B1L, B4H
    ; mode 1: S3 1H 2H S2 1L 2L S1 3H S0 3L
    .byte 1, 0, S3, B1H
    .byte 1, 1, B1H, B2H
    .byte 1, 2, B2H, S2
    .byte 1, 3, S2, B1L
    .byte 1, 4, B1L, B2L
    .byte 1, 5, B2L, S1
    .byte 1, 6, S1, B3H
    .byte 1, 7, B3H, S0
    .byte 1, 8, S0, B3L
    .byte 1, 9, B2L, B3H
    .byte 1, 10, B1L, B3H
    .byte 1, 11, B2H, B1L
    ; modes 2-5: S3 1H S2 2H S1 1L S0 2L
    .repeat 4, m
    .byte m + 2, 0, S3, B1H
    .byte m + 2, 1, B1H, S2
    .byte m + 2, 2, S2, B2H
    .byte m + 2, 3, B2H, S1
    .byte m + 2, 4, S1, B1L
    .byte m + 2, 5, B1L, S0
    .byte m + 2, 6, S0, B2L
    .byte m + 2, 7, B1H, B2H
    .byte m + 2, 8, B2H, B1L
    .byte m + 2, 9, B1L, B2L
    .endrepeat
    ; mode 6: S3 1H S2 S1 1L S0
    .byte 6, 0, S3, B1H
    .byte 6, 1, B1H, S2
    .byte 6, 2, S2, B1L
    .byte 6, 3, S1, B1L
    .byte 6, 4, B1L, S0
    .byte 6, 5, B1H, S1
    .byte $FF

palette:
    .repeat 256, i
    .if i = 1
        .word RGB(14, 0, 0)     ; BG1 low
    .elseif i = 2
        .word RGB(31, 4, 4)     ; BG1 high
    .elseif i = 3 || i = 35
        .word RGB(0, 14, 0)     ; BG2 low
    .elseif i = 7 || i = 39
        .word RGB(6, 31, 6)     ; BG2 high
    .elseif i = 5 || i = 69
        .word RGB(0, 0, 16)     ; BG3 low
    .elseif i = 6 || i = 70
        .word RGB(8, 12, 31)    ; BG3 high
    .elseif i = 97
        .word RGB(14, 10, 0)    ; BG4 low
    .elseif i = 98
        .word RGB(31, 28, 0)    ; BG4 high
    .elseif i = 129
        .word RGB(14, 14, 14)   ; sprites, priority 0
    .elseif i = 145
        .word RGB(0, 26, 26)    ; priority 1
    .elseif i = 161
        .word RGB(28, 0, 28)    ; priority 2
    .elseif i = 177
        .word RGB(31, 31, 31)   ; priority 3
    .else
        .word 0
    .endif
    .endrepeat

; Solid characters whose top row is transparent: every tile row starts with a
; backdrop line, so the band edges (where HDMA switches the mode) show only
; backdrop whichever line the switch lands on.
.macro char2 p01
    .word 0
    .repeat 7
        .word p01
    .endrepeat
.endmacro
.macro char4 p01, p23
    char2 p01
    char2 p23
.endmacro
.macro char8 p01
    char2 p01
    .res 48, 0
.endmacro

; VRAM words 0-319
bg_chars:
    .res 128, 0                 ; words 0-63: character 0 of every depth is empty
    char2 $00FF                 ; 2 bpp characters 8-13: solid 1, 1, 2, 2, 3, 3
    char2 $00FF
    char2 $FF00
    char2 $FF00
    char2 $FFFF
    char2 $FFFF
    .res 32, 0                  ; up to word 128
    char4 $00FF, 0              ; 4 bpp characters 8-15: solid 1, 1, 2, 2, 3, 3, 7, 7
    char4 $00FF, 0
    char4 $FF00, 0
    char4 $FF00, 0
    char4 $FFFF, 0
    char4 $FFFF, 0
    char4 $FFFF, $00FF
    char4 $FFFF, $00FF
    char8 $00FF                 ; 8 bpp characters 8-9: solid 1, 2
    char8 $FF00
bg_chars_end:

; sprite characters 0-17 at $4000, solid colour 1
sprite_chars:
    .repeat 18
    char4 $00FF, 0
    .endrepeat
sprite_chars_end:

snes_vectors reset, nmi
