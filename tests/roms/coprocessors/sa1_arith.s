; SA-1 board: the S-CPU releases the SA-1, whose program multiplies, divides
; and sums with the arithmetic unit into I-RAM, then raises the S-CPU's IRQ
; through its replaced IRQ vector. The S-CPU's handler copies the sixteen
; result bytes ($3000-$300F) to WRAM $0100-$010F and counts in $10; the
; cartridge's own IRQ vector (never wanted) counts in $12, NMIs in $11.
.include "header.inc"

snes_header_board "VELMORA SA-1 ARITH", $23, $35, $03  ; SA-1 map, ROM + RAM + battery + SA-1, 8 KiB BW-RAM

.segment "CODE"
reset:
    native_start
    sep #$30
    stz $10
    stz $11
    stz $12
    lda #.lobyte(sa1_reset)
    sta $2203
    lda #.hibyte(sa1_reset)
    sta $2204
    lda #$80
    sta $2201                     ; SA-1 IRQs reach the S-CPU
    stz $2200                     ; release the SA-1
    lda #$80
    sta $4200                     ; NMI on
    cli
main:
    wai
    bra main

scpu_irq:
    pha
    phx
    lda #$80
    sta $2202                     ; acknowledge the SA-1
    ldx #0
copy:
    lda $3000,x
    sta $0100,x
    inx
    cpx #16
    bne copy
    inc $10
    plx
    pla
    rti

rom_irq:
    pha
    lda #$80
    sta $2202
    inc $12
    pla
    rti

nmi:
    pha
    lda $4210
    inc $11
    pla
    rti

; The SA-1 program, from the same ROM.
sa1_reset:
    sei
    clc
    xce
    rep #$30
    ldx #$06FF                    ; stack in I-RAM
    txs
    sep #$20
    lda #$FF
    sta $222A                     ; I-RAM writable by the SA-1
    ; -300 x 1234
    stz $2250
    rep #$20
    lda #.loword(-300)
    sta $2251
    lda #1234
    sta $2253                     ; the high byte starts the product
    lda $2306
    sta $3000
    lda $2308
    sta $3002
    ; -32768 / 3
    sep #$20
    lda #$01
    sta $2250
    rep #$20
    lda #$8000
    sta $2251
    lda #3
    sta $2253
    lda $2306
    sta $3004
    lda $2308
    sta $3006
    ; 3 x (30000 x 30000), accumulated
    sep #$20
    lda #$02
    sta $2250
    rep #$20
    ldx #3
sum:
    lda #30000
    sta $2251
    lda #30000
    sta $2253
    dex
    bne sum
    lda $2306
    sta $3008
    lda $2308
    sta $300A
    sep #$20
    lda $230A
    sta $300C
    lda $230B
    sta $300D
    ; the S-CPU's IRQ, through the replaced vector
    rep #$20
    lda #.loword(scpu_irq)
    sta $220E
    sep #$20
    lda #$C0
    sta $2209
sa1_idle:
    wai
    bra sa1_idle

snes_vectors reset, nmi, rom_irq
