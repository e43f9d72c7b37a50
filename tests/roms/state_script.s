; A small game for the state tests: it uploads a noise-playing sound program
; through the IPL, then keeps WRAM busy mid-frame (an LFSR walking a table, a
; hardware multiply fed by the pads) while the NMI handler counts frames, folds
; the auto-read pad word into a hash and sends the frame count to the sound
; program, which turns it into the voice volume. Everything it does depends on
; where the CPU was inside the frame, so a state restored at the wrong point
; shows up in WRAM or in the S-DSP output.
.include "header.inc"
snes_header "VELMORA STATE SCRIPT"

FRAMES   = $10
PADS     = $12
HASH     = $14
LFSR     = $20
INDEX    = $22
PRODUCTS = $24
TABLE    = $0200

.segment "CODE"
reset:
    native_start
    lda #$0000
    tcd
    lda #$ACE1
    sta LFSR
    stz INDEX
    stz FRAMES
    stz HASH
    stz PRODUCTS
    sep #$20
    .a8
    jsr upload_spc
    lda #$81                ; NMI and auto-joypad read on
    sta $4200
main:
    rep #$20
    .a16
    lda LFSR
    lsr
    bcc @no_tap
    eor #$B400
@no_tap:
    sta LFSR
    ldx INDEX
    sta TABLE,x
    inx
    inx
    cpx #$0100
    bcc @keep
    ldx #$0000
@keep:
    stx INDEX
    sep #$20
    .a8
    lda LFSR
    sta $4202
    lda PADS
    sta $4203
    nop
    nop
    nop
    nop
    rep #$20
    .a16
    lda $4216
    clc
    adc PRODUCTS
    sta PRODUCTS
    sep #$20
    .a8
    bra main

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    inc FRAMES
    lda $4218
    sta PADS
    eor HASH
    asl
    adc #$0000
    sta HASH
    sep #$20
    .a8
    lda FRAMES
    sta $2142
    lda $4210
    rep #$30
    .a16
    plx
    pla
    rti

; IPL upload of spc_code to $0200, then a jump to it.
    .a8
    .i16
upload_spc:
    ldx #$BBAA
@ready:
    cpx $2140
    bne @ready
    ldx #$0200
    stx $2142
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
@kick:
    cmp $2140
    bne @kick
    ldy #$0000
@byte:
    lda spc_code,y
    sta $2141
    tya
    sta $2140
@echo:
    cmp $2140
    bne @echo
    iny
    cpy #spc_code_end - spc_code
    bne @byte
    ldx #$0200
    stx $2142
    stz $2141
    tya
    inc a
    sta $2140
@run:
    cmp $2140
    bne @run
    rts

; SPC700 program: set up voice 0 as noise, key it on, then copy port 2 into
; the voice's left volume forever.
spc_code:
    .byte $8F, $6C, $F2, $8F, $3A, $F3    ; FLG: echo writes off, noise clock $1A
    .byte $8F, $0C, $F2, $8F, $7F, $F3    ; MVOLL
    .byte $8F, $1C, $F2, $8F, $7F, $F3    ; MVOLR
    .byte $8F, $2C, $F2, $8F, $00, $F3    ; EVOLL
    .byte $8F, $3C, $F2, $8F, $00, $F3    ; EVOLR
    .byte $8F, $4D, $F2, $8F, $00, $F3    ; EON
    .byte $8F, $5D, $F2, $8F, $03, $F3    ; DIR $0300
    .byte $8F, $00, $F2, $8F, $40, $F3    ; V0VOLL
    .byte $8F, $01, $F2, $8F, $40, $F3    ; V0VOLR
    .byte $8F, $03, $F2, $8F, $10, $F3    ; V0PITCHH
    .byte $8F, $05, $F2, $8F, $00, $F3    ; V0ADSR1: use GAIN
    .byte $8F, $07, $F2, $8F, $7F, $F3    ; V0GAIN direct $7F
    .byte $8F, $3D, $F2, $8F, $01, $F3    ; NON voice 0
    .byte $8F, $5C, $F2, $8F, $00, $F3    ; KOF
    .byte $8F, $4C, $F2, $8F, $01, $F3    ; KON voice 0
spc_loop:
    .byte $E4, $F6                        ; mov a,$F6 (port 2)
    .byte $8F, $00, $F2                   ; mov $F2,#$00 (V0VOLL)
    .byte $C4, $F3                        ; mov $F3,a
    .byte $2F, $F7                        ; bra spc_loop
spc_code_end:

.segment "BANK1"
    .byte "BANK1"

snes_vectors reset, nmi
