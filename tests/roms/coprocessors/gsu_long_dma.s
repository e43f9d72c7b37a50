; A GSU game whose frames run past their end, as games that copy the GSU's
; picture out of its RAM each round do. Each round the GSU fills the first
; KiB of its RAM with a colour word worked out from the round's number, and
; the 65816 copies all 64 KiB of GSU RAM to work RAM with one general DMA: a
; copy of about one and a half frames, so that it runs across a frame's end.
; At the next vblank the copy's first word becomes the backdrop colour, and
; the round number goes to APU port 0.
.include "header.inc"
.include "gsu.inc"
.include "render.inc"
gsu_header "VELMORA GSU LONG DMA"

ROUND = $0010                     ; direct-page word
COPY = $7F0000                    ; work RAM the GSU RAM is copied to
GSU_R1 = GSU_R(1)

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
    sta $2122
    lda COPY + 1
    sta $2122
    rep #$20
    .a16
    lda ROUND
    sta GSU_R1
    sep #$20
    .a8
    lda #$18                      ; RON and RAN: the GSU owns the buses
    sta GSU_SCMR
    ldx #.loword(gsu_job)
    jsl GSU_WAIT_WRAM
    stz GSU_SCMR                  ; buses back to the 65816

    stz $2181
    stz $2182
    lda #^COPY & 1
    sta $2183
    dma0 $00, $2180, $700000, $0000 ; 64 KiB
    lda ROUND
    sta $2140
    rep #$20
    .a16
    inc ROUND
    sep #$20
    .a8
    bra round

nmi:
    pha
    lda $4210
    pla
    rti

gsu_wait_routine

; ---------------------------------------------------------------------------
; GSU program: R0 = 3 x R1 + $0421, stored over the first 512 words of RAM.
gsu_job:
    gsu_cache
    gsu_move 0, 1
    gsu_add 1
    gsu_add 1
    gsu_iwt 3, $0421
    gsu_add 3
    gsu_iwt 2, 0
    gsu_iwt 12, 512
    gsu_iwt 13, fill
fill:
    gsu_stw 2
    gsu_inc 2
    gsu_inc 2
    gsu_loop
    gsu_nop
    gsu_stop
    gsu_nop

snes_vectors reset, nmi
