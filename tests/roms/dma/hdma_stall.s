; The CPU stands still while HDMA runs. A loop counts its iterations in X
; (INX + BRA: 36 master clocks each); the NMI keeps the count of the frame
; just past at $10 (16 bits) and starts the next. Before the first frame the
; test writes the HDMAEN value to $30: its channels run 4-byte indirect
; transfers on every line 0-224 (two repeat entries of 112 and 113 lines)
; to the window position registers, which nothing shows.
.include "header.inc"

snes_header "VELMORA HDMA STALL"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    lda #$80
    sta $2100               ; forced blank
    ldx #$0070              ; channels 7 .. 0
channel:
    lda #$44                ; indirect, 4 registers
    sta $4300,x
    lda #$26                ; WH0-WH3
    sta $4301,x
    lda #<hdma_table
    sta $4302,x
    lda #>hdma_table
    sta $4303,x
    stz $4304,x             ; table bank
    stz $4307,x             ; data bank
    rep #$20
    .a16
    txa
    sec
    sbc #$10
    tax
    sep #$20
    .a8
    bpl channel
    lda $30
    sta $420C
    lda #$80                ; NMI on
    sta $4200
    ldx #0
count:
    inx
    bra count

nmi:
    stx $10
    ldx #0
    rti

hdma_table:
    .byte $F0               ; 112 lines, a transfer on each
    .word reset
    .byte $F1               ; 113 lines
    .word reset
    .byte $00

snes_vectors reset, nmi
