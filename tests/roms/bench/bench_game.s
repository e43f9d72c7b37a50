; A game-like workload for the frame benchmark: a sound program uploaded
; through the IPL handshake keeps a voice playing; BG1 shows 4bpp tiles in
; mode 1 with 128 sprites; the NMI handler DMAs OAM, scrolls BG1 and reports
; the frame count to the APU; the main loop does some logic every frame.
.include "header.inc"
snes_header "VELMORA BENCH GAME"

OAM_COPY = $1000

.segment "CODE"
reset:
    native_start
    lda #$0000
    tcd
    sep #$20
    .a8
    lda #$80
    sta $2100           ; forced blank while loading

    jsr upload_sound

    ; VRAM: 4bpp characters at $0000 (ROM bank 1), BG1 map at $7C00 (ROM bank 2)
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$01
    sta $4300           ; two registers, $2118/$2119
    lda #$18
    sta $4301
    ldx #$8000
    stx $4302
    lda #$01
    sta $4304
    ldx #$8000
    stx $4305
    lda #$01
    sta $420B
    ldx #$7C00
    stx $2116
    ldx #$8000
    stx $4302
    lda #$02
    sta $4304
    ldx #$0800
    stx $4305
    lda #$01
    sta $420B

    ; CGRAM from ROM bank 3
    stz $2121
    stz $4300
    lda #$22
    sta $4301
    ldx #$8000
    stx $4302
    lda #$03
    sta $4304
    ldx #$0200
    stx $4305
    lda #$01
    sta $420B

    ; sprite table in WRAM from ROM bank 3 + $200, sizes small
    ldx #$0000
:   lda $038200,x
    sta OAM_COPY,x
    inx
    cpx #$0220
    bne :-

    lda #$01
    sta $2105           ; mode 1
    lda #$7C
    sta $2107
    stz $210B
    lda #$00
    sta $2101           ; OBSEL: 8x8 / 16x16 at $0000
    lda #$11
    sta $212C           ; BG1 + sprites on the main screen
    lda #$0F
    sta $2100
    stz $10
    stz $11
    lda #$81
    sta $4200           ; NMI + auto-joypad
    cli

main:
    wai
    ; some game logic: walk the sprite table and move every sprite by one
    ldx #$0000
:   lda OAM_COPY,x
    inc a
    sta OAM_COPY,x
    inx
    inx
    inx
    inx
    cpx #$0200
    bne :-
    bra main

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    sep #$20
    .a8
    lda $4210
    ; OAM DMA from the WRAM copy
    stz $2102
    stz $2103
    stz $4300
    lda #$04
    sta $4301
    ldx #OAM_COPY
    stx $4302
    stz $4304
    ldx #$0220
    stx $4305
    lda #$01
    sta $420B
    ; scroll BG1 by the frame count
    inc $10
    bne :+
    inc $11
:   lda $10
    sta $210D
    lda $11
    sta $210D
    lda $10
    sta $2140
    rep #$30
    .a16
    plx
    pla
    rti
    .a8
    .i16

; The IPL boot ROM's upload protocol: one block at $0200, then run it.
upload_sound:
:   lda $2140
    cmp #$AA
    bne :-
:   lda $2141
    cmp #$BB
    bne :-
    lda #$00
    sta $2142
    lda #$02
    sta $2143
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
:   cmp $2140
    bne :-
    ldx #$0000
next_byte:
    lda spc_program,x
    sta $2141
    txa
    sta $2140
:   cmp $2140
    bne :-
    inx
    cpx #(spc_program_end - spc_program)
    bne next_byte
    lda #$00
    sta $2142
    lda #$02
    sta $2143
    stz $2141
    txa
    inc a
    inc a
    sta $2140
:   cmp $2140
    bne :-
    rts

; SPC700 program (assembled by hand), loaded at $0200: set up voice 0 with a
; looping BRR square wave at $0310 (directory at $0300), key it on, then spin.
spc_program:
    .byte $8F, $6C, $F2, $8F, $20, $F3   ; FLG = $20
    .byte $8F, $0C, $F2, $8F, $7F, $F3   ; MVOL L
    .byte $8F, $1C, $F2, $8F, $7F, $F3   ; MVOL R
    .byte $8F, $5D, $F2, $8F, $03, $F3   ; DIR = $0300
    .byte $8F, $00, $F2, $8F, $7F, $F3   ; V0 VOL L
    .byte $8F, $01, $F2, $8F, $7F, $F3   ; V0 VOL R
    .byte $8F, $02, $F2, $8F, $00, $F3   ; V0 pitch low
    .byte $8F, $03, $F2, $8F, $10, $F3   ; V0 pitch high
    .byte $8F, $04, $F2, $8F, $00, $F3   ; V0 source 0
    .byte $8F, $05, $F2, $8F, $00, $F3   ; V0 ADSR off: GAIN
    .byte $8F, $07, $F2, $8F, $7F, $F3   ; V0 GAIN direct
    .byte $8F, $4C, $F2, $8F, $01, $F3   ; KON voice 0
spin:
    .byte $AB, $00                       ; inc $00
    .byte $2F, $FC                       ; bra spin
    .res $0300 - $0200 - (* - spc_program), $00
    .byte $10, $03, $10, $03             ; directory: start $0310, loop $0310
    .res $0310 - $0304, $00
    .byte $C3, $77, $77, $77, $77, $99, $99, $99, $99  ; one looping BRR block
spc_program_end:

.segment "BANK1"
    ; 4bpp characters: a repeating pattern of stripes and checks
    .repeat 1024, i
        .byte (i * 37) & $FF, (i * 11) & $FF
    .endrepeat
    .res $8000 - 2048, $5A

.segment "BANK2"
    ; BG1 map: tiles 0-127 with palettes 0-7 and flips
    .repeat 1024, i
        .word ((i * 7) & $7F) | (((i / 5) & 7) << 10) | ((i & 3) << 14)
    .endrepeat

.segment "BANK3"
    ; palettes
    .repeat 256, i
        .word (i * 97) & $7FFF
    .endrepeat
    ; sprites: x, y, tile, attributes for 128 sprites, then the high table
    .repeat 128, i
        .byte (i * 29) & $FF, (i * 13) & $BF, i & $FF, $30 | ((i & 7) << 1)
    .endrepeat
    .repeat 32, i
        .byte $00
    .endrepeat

snes_vectors reset, nmi
