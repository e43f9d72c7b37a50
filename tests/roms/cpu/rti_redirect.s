; Interrupt handlers that send RTI somewhere else than where the interrupt
; came: RTI returns wherever the stack says, with the P it pulls. In turn:
;   1. a native NMI taken in WAI writes a new PC, bank ($80) and P in its
;      frame: the landing counts $10 and keeps the P and bank it runs with in
;      $20 and $21;
;   2. a native V-IRQ taken in a spin loop writes a new PC: the landing counts
;      $11;
;   3. a native V-IRQ switches to a second stack whose frame starts another
;      task: the task counts $12 and keeps its S in $22/$23;
;   4. an emulation-mode NMI taken in WAI writes a new PC and sets C in its
;      frame: the landing counts $13 and keeps C in $24.
; $30 counts the handlers' runs; the spin loops count $32. Nothing runs
; after the fourth landing (STP).
.include "header.inc"
snes_header "VELMORA RTI REDIRECT"

nmi_armed = $08
irq_mode  = $09         ; 1: write a new PC, 2: switch stacks
saved_s   = $0A
task_top  = $0EFF       ; the second stack's top, its frame below it

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    ldx #$0000
clear:
    stz $00,x
    inx
    cpx #$0040
    bne clear

    lda #$01
    sta nmi_armed
    lda #$80            ; NMI on
    sta $4200
wait_nmi:
    wai
    bra wait_nmi

landing_nmi:            ; runs in bank $80 with P = $23 (m=1, x=0, Z, C)
    php
    pla
    sta $20
    phk
    pla
    sta $21
    inc $10

    stz $4200
    lda #$01
    sta irq_mode
    lda #100            ; V-IRQ on line 100
    sta $4209
    stz $420A
    lda #$20
    sta $4200
    cli
spin_irq:
    inc $32
    bra spin_irq

landing_irq:
    sei
    inc $11

    ; The second stack's frame, under the top: the handler's saved A, then
    ; P, PC and the bank RTI pulls.
    lda #$20            ; P: m=1, x=0, I clear
    sta task_top - 3
    lda #<task_b
    sta task_top - 2
    lda #>task_b
    sta task_top - 1
    stz task_top
    lda #$02
    sta irq_mode
    cli
spin_swap:
    inc $32
    bra spin_swap

task_b:
    sei
    inc $12
    rep #$20
    .a16
    tsc
    sta $22
    sep #$20
    .a8

    stz $4200
    lda $4211
    sec                 ; emulation mode, its stack in page 1
    xce
    .i8
    ldx #$FF
    txs
    lda #$01
    sta nmi_armed
    lda #$80
    sta $4200
    clc
wait_emu:
    wai
    bra wait_emu

landing_emu:
    lda #$00
    rol a
    sta $24
    inc $13
    stz $4200
    stp

nmi_native:
    rep #$20
    .a16
    pha
    sep #$20
    .a8
    inc $30
    lda $4210
    lda nmi_armed
    beq nmi_native_done
    stz nmi_armed
    lda #$23            ; the P the landing runs with
    sta $03,s
    rep #$20
    .a16
    lda #.loword(landing_nmi)
    sta $04,s
    sep #$20
    .a8
    lda #$80            ; and its bank
    sta $06,s
nmi_native_done:
    rep #$20
    .a16
    pla
    rti

irq_native:
    .a8
    rep #$20
    .a16
    pha
    sep #$20
    .a8
    inc $30
    lda $4211
    lda irq_mode
    beq irq_native_done
    stz irq_mode
    cmp #$01
    bne irq_swap
    rep #$20
    .a16
    lda #.loword(landing_irq)
    sta $04,s
    bra irq_native_done
irq_swap:
    .a8
    rep #$20
    .a16
    tsc
    sta saved_s
    lda #task_top - 6
    tcs
irq_native_done:
    rep #$20
    .a16
    pla
    rti

nmi_emu:
    .a8
    pha
    inc $30
    lda $4210
    lda nmi_armed
    beq nmi_emu_done
    stz nmi_armed
    lda $02,s           ; P: carry set
    ora #$01
    sta $02,s
    lda #<landing_emu
    sta $03,s
    lda #>landing_emu
    sta $04,s
nmi_emu_done:
    pla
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
    .word .loword(unused)       ; IRQ
