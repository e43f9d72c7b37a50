; When the CPU takes an interrupt that is already up: it looks at its lines
; as an instruction's last cycle begins. CLI, PLP and REP change the I flag
; in that cycle, after the look, so a waiting IRQ comes in only after the
; instruction that follows them; RTI has pulled P by then and lets it in at
; once. An NMI enabled with the vblank flag up comes once the write's cycle
; is over: after the 16-bit STA $4200, whose high byte ($4201) is its last
; cycle, the next instruction still runs first.
; Each IRQ case waits (WAI with I set) for the V-IRQ of line 100 and then
; runs  LDA #1 / <opens I> / LDA #2 / LDA #3; the handler keeps A.
; Results in WRAM:
;   $40  A in the IRQ after CLI (2)
;   $41  A in the IRQ after PLP clearing I (2)
;   $42  A in the IRQ after REP #$04 (2)
;   $43  A in the IRQ after an RTI restoring I clear (1)
;   $44  $00 after STA $4200 (16-bit, NMI on, flag up), STX $00 with X = 2
;        and an NMI that increments $00 (3)
;   $4F  1 when done
.include "header.inc"
snes_header "VELMORA IRQ LATENCY"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $4200
    lda #100
    sta $4209
    stz $420A
    ldx #$0040
:   stz $00,x
    inx
    cpx #$0050
    bne :-

    ; CLI
    ldy #$0040
    jsr arm_and_wait
    lda #1
    cli
    lda #2
    lda #3
    sei

    ; PLP with I clear
    php
    pla
    and #$FB
    pha
    ldy #$0041
    jsr arm_and_wait
    lda #1
    plp
    lda #2
    lda #3
    sei

    ; REP #$04
    ldy #$0042
    jsr arm_and_wait
    lda #1
    rep #$04
    lda #2
    lda #3
    sei

    ; RTI to `after_rti` with I clear
    phk
    pea after_rti
    php
    pla
    and #$FB
    pha
    ldy #$0043
    jsr arm_and_wait
    lda #1
    rti
after_rti:
    lda #2
    lda #3
    sei

    ; NMI enabled by the low byte of a 16-bit write
    stz $4200
    jsr wait_vblank
    rep #$30
    .a16
    ldx #$0002
    lda #$FF80
    sta $4200
    stx $00
    sep #$20
    .a8
    stz $4200
    lda $00
    sta $44

    lda #1
    sta $4F
:   bra :-

; Keeps the IRQ handler's A at Y, enables the V-IRQ and waits for it with I
; set; the IRQ is then up and not taken.
arm_and_wait:
    sty $30
    lda $4211
    lda #$20
    sta $4200
    wai
    rts

; Waits for the start of vblank and a little more: the NMI flag is up.
wait_vblank:
:   lda $4212
    bmi :-
:   lda $4212
    bpl :-
    nop
    nop
    rts

nmi:
    inc $00
    rti

irq:
    sta ($30)
    lda $4211
    stz $4200
    rti

snes_vectors reset, nmi, irq
