; A GSU game whose every frame lasts several frames. Each round the GSU plots
; a whole 256 x 128 screen at 4 bpp, pixel by pixel, in the round's colour;
; then the 65816 copies the GSU RAM out with one general DMA of four channels
; of 64 KiB each (the first into work RAM, the others into OAM, which no
; layer shows): about six frames in which no vblank is seen. At the next
; vblank the copy's first word, mixed with the round number, becomes the
; backdrop colour, and the round number goes to APU port 0.
.include "header.inc"
.include "gsu.inc"
.include "render.inc"
gsu_header "VELMORA GSU LONGFRAME"

ROUND = $0010                     ; direct-page word
COPY = $7F0000                    ; work RAM the GSU RAM is copied to
GSU_R3 = GSU_R(3)

.segment "CODE"
reset:
    render_start
    gsu_install_wait
    lda #$01
    sta GSU_CLSR                  ; 21 MHz
    stz GSU_SCBR
    stz GSU_CFGR                  ; IRQ on STOP
    stz GSU_PBR
    rep #$20
    .a16
    stz ROUND
    sep #$20
    .a8
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
round:
    wai                           ; the NMI: vblank
    stz $2121
    lda COPY
    eor ROUND
    sta $2122
    lda COPY + 1
    sta $2122
    rep #$20
    .a16
    lda ROUND
    sta GSU_R3
    sep #$20
    .a8
    lda #$01 | $18                ; 4 bpp, 128 lines; RON and RAN: the GSU owns the buses
    sta GSU_SCMR
    ldx #.loword(gsu_job)
    jsl GSU_WAIT_WRAM
    lda #$01
    sta GSU_SCMR                  ; buses back to the 65816

    stz $2181
    stz $2182
    lda #^COPY & 1
    sta $2183
    ldx #$0000
    stx $2102                     ; OAM address 0
    ldy #$0000
@channel:
    rep #$20
    .a16
    tya
    asl
    asl
    asl
    asl
    tax                           ; the channel's register offset
    sep #$20
    .a8
    stz $4300,x                   ; one register, A to B
    lda #$04                      ; OAM data
    cpy #$0000
    bne :+
    lda #$80                      ; channel 0: work RAM data
:   sta $4301,x
    stz $4302,x
    stz $4303,x
    lda #$70
    sta $4304,x
    stz $4305,x                   ; 0: 64 KiB
    stz $4306,x
    iny
    cpy #$0004
    bne @channel
    lda #$0F
    sta $420B                     ; channels 0-3 at once
    lda ROUND
    sta $2140
    rep #$20
    .a16
    inc ROUND
    sep #$20
    .a8
    jmp round

nmi:
    pha
    lda $4210
    pla
    rti

gsu_wait_routine

; ---------------------------------------------------------------------------
; GSU program: every pixel of the 256 x 128 screen in colour R3.
gsu_job:
    gsu_cache
    gsu_ibt 0, 0
    gsu_cmode
    gsu_from 3
    gsu_color
    gsu_iwt 2, 0
fill_row:
    gsu_iwt 1, 0
    gsu_iwt 12, 256
    gsu_iwt 13, fill_x
fill_x:
    gsu_plot
    gsu_loop
    gsu_nop
    gsu_inc 2
    gsu_iwt 0, 128
    gsu_cmp 2
    gsu_bne fill_row
    gsu_nop
    gsu_iwt 1, 0
    gsu_iwt 2, 0
    gsu_rpix                      ; flushes the pixel caches
    gsu_stop
    gsu_nop

snes_vectors reset, nmi
