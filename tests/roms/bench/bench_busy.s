; A busy workload for the frame benchmark: the main loop never waits (no WAI)
; and polls the frame flag the NMI handler sets, doing a little work between
; polls, while HDMA channel 1 rewrites backdrop colour 0 on every line (a
; colour gradient). The CPU stays busy for the whole frame.
.include "header.inc"
.include "bench.inc"
snes_header "VELMORA BENCH BUSY"

.segment "CODE"
reset:
    native_start
    lda #$0000
    tcd
    sta FRAMES
    sta f:SPINS
    sep #$20
    .a8
    lda #$80
    sta $2100           ; forced blank while setting up
    stz NMI_FLAG

    bench_table_init

    ; HDMA channel 1: mode 3 (CGADD twice, CGDATA twice) from the gradient table
    lda #$03
    sta $4310
    lda #$21
    sta $4311
    ldx #.loword(gradient)
    stx $4312
    lda #^gradient
    sta $4314

    stz $2105           ; mode 0, nothing on screen but the backdrop
    stz $212C
    lda #$0F
    sta $2100
    lda #$81
    sta $4200           ; NMI + auto-joypad
    cli

    bench_poll_loop

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    sep #$20
    .a8
    lda $4210           ; acknowledge
    lda #$02
    sta $420C           ; HDMA channel 1 on for the coming frame
    lda #$01
    sta NMI_FLAG
    rep #$30
    .a16
    plx
    pla
    rti
    .a8
    .i16

.segment "BANK1"
; 224 lines of one entry each, in two runs of 112 (repeat flag set): CGADD 0,
; CGADD 0, then the colour word, a blue-to-red ramp.
gradient:
    .byte $80 | 112
    .repeat 112, i
        .byte $00, $00
        .word ((i / 4) << 10) | (31 - i / 4)
    .endrepeat
    .byte $80 | 112
    .repeat 112, i
        .byte $00, $00
        .word (((i + 112) / 8) << 0) | ((27 - i / 4) << 10)
    .endrepeat
    .byte $00

snes_vectors reset, nmi
