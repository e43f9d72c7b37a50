; Interrupts taken in emulation mode, the multiply/divide unit and LoROM open
; bus. Results in WRAM:
;   $50/$51  RDDIV after a multiply ($0034 = WRMPYB)
;   $52/$53  RDMPY after a WRDIVB write that arrived during a division of
;            $FFFF by 1 (the reload leaves a nonzero remainder)
;   $54      a read of $40:0000, open bus on a LoROM board ($40, the last
;            byte fetched)
;   $40/$41  NMIs taken through the emulation vector, the P they pushed
;   $43/$45  IRQs taken through the emulation vector, the P they pushed
;   $42/$44  NMIs/IRQs taken through the native vectors (must stay 0)
.include "header.inc"
snes_header "VELMORA INTERRUPTS"

.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    ldx #$00
    lda #$00
clear:
    sta $40,x
    inx
    cpx #$20
    bne clear

    lda #$12
    sta $4202
    lda #$34
    sta $4203
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    lda $4214
    sta $50
    lda $4215
    sta $51

    lda #$FF
    sta $4204
    sta $4205
    lda #$01
    sta $4206
    sta $4206           ; the unit is busy: RDMPY is reloaded, nothing restarts
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    lda $4216
    sta $52
    lda $4217
    sta $53

    lda $400000
    sta $54

    lda #100            ; V-IRQ on line 100
    sta $4209
    stz $420A
    lda #$A0            ; NMI and V-IRQ on
    sta $4200
    cli
main:
    wai
    bra main

; Emulation-mode handlers: the frame holds P above the saved A.
nmi_emu:
    pha
    lda $02,s
    sta $41
    inc $40
    lda $4210
    pla
    rti

irq_emu:
    pha
    lda $02,s
    sta $45
    inc $43
    lda $4211
    pla
    rti

nmi_native:
    inc $42
    lda $4210
    rti

irq_native:
    inc $44
    lda $4211
    rti

unused:
    rti

.segment "VECTORS"
    ; native mode ($FFE0)
    .word $0000, $0000
    .word .loword(unused)       ; COP
    .word .loword(unused)       ; BRK
    .word .loword(unused)       ; ABORT
    .word .loword(nmi_native)
    .word $0000
    .word .loword(irq_native)
    ; emulation mode ($FFF0)
    .word $0000, $0000
    .word .loword(unused)       ; COP
    .word $0000
    .word .loword(unused)       ; ABORT
    .word .loword(nmi_emu)
    .word .loword(reset)
    .word .loword(irq_emu)
