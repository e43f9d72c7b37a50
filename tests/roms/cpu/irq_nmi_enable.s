; Interrupts raised by the enabling write itself. The NMI is the edge of the
; vblank flag and the enable together: enabling it in vblank while the flag
; is up and unread raises an NMI at once, after a $4210 read none. The V-IRQ
; alone holds its condition for the whole of line VTIME: enabling it, or
; writing VTIME, on that line once the beam has passed the IRQ point raises
; the IRQ at once. Results in WRAM:
;   $30  NMIs taken just after enabling with the flag unread (1)
;   $31  NMIs taken after enabling with the flag read first (still 1)
;   $32  IRQs taken just after enabling the V-IRQ on line 50 (1)
;   $33  the V counter in that IRQ handler (50)
;   $34  IRQs taken just after writing VTIME = 60 on line 60 (2)
;   $35  the V counter in that IRQ handler (60)
;   $3F  1 when done
.include "header.inc"
snes_header "VELMORA IRQ ENABLE"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    ldx #$0000
:   stz $10,x
    inx
    cpx #$30
    bne :-
    cli

    jsr wait_vblank
    lda #$80
    sta $4200
    nop
    nop
    lda $10
    sta $30
    stz $4200
    jsr wait_display
    jsr wait_vblank
    lda $4210
    lda #$80
    sta $4200
    nop
    nop
    lda $10
    sta $31
    stz $4200

    jsr wait_display
    lda #50
    sta $4209
    stz $420A
    lda #50
    jsr wait_line
    lda #$20
    sta $4200
    nop
    nop
    lda $20
    sta $32
    lda $22
    sta $33
    lda #200
    sta $4209
    lda #60
    jsr wait_line
    lda #60
    sta $4209
    nop
    nop
    lda $20
    sta $34
    lda $22
    sta $35
    stz $4200
    lda #$01
    sta $3F
:   bra :-

wait_vblank:
:   lda $4212
    bpl :-
    rts

wait_display:
:   lda $4212
    bmi :-
    rts

; Waits until the V counter (low byte) reaches A.
wait_line:
    sta $12
:   lda $2137
    lda $213D
    xba
    lda $213D
    xba
    cmp $12
    bcc :-
    rts

nmi:
    inc $10
    rti

irq:
    pha
    lda $4211
    lda $2137
    lda $213D
    sta $22
    lda $213D
    inc $20
    pla
    rti

snes_vectors reset, nmi, irq
