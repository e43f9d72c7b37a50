; Emulation-mode address wraps of the 65816 and the SPC700's divider. Results
; in WRAM:
;   $60  lda $F8,x with D = 0, X = $10: the direct page wraps ($A1 from $0008)
;   $61  lda ($FF),y with D = 0: the pointer's high byte from $0000 ($C1)
;   $62  plb at S = $01FF reads $0200, not $0100 ($7E)
;   $63  lda ($F7,x) with D = $011A, X = $EE: the pointer from $02FF and
;        $0200 ($D1)
;   $64/$65  Y and A after DIV YA,X of $0400 by 2 on the SPC700 ($02, $FF)
;   $66  1 once the SPC700 answered
.include "header.inc"
snes_header "VELMORA CPU WRAPS"

.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    lda #$A1
    sta $0008
    lda #$B1
    sta $0108
    lda #$00
    sta $00FF
    lda #$C1
    sta $0700
    lda #$C2
    sta $0800
    lda #$00
    sta $02FF
    lda #$05
    sta $0200
    lda #$06
    sta $0300
    lda #$D1
    sta $0500
    lda #$D2
    sta $0600

    ldx #$10
    lda $F8,x
    sta $60

    lda #$07
    sta $0000
    lda #$08
    sta $0100
    ldy #$00
    lda ($FF),y
    sta $61

    lda #$7E
    sta $0200
    lda #$12
    sta $0100
    ldx #$FF
    txs
    plb
    phb
    pla
    sta $62
    ldx #$FF
    txs
    lda #$00            ; data bank back to 0
    pha
    plb

    lda #$05
    sta $0200
    lda #$01
    xba
    lda #$1A
    tcd                 ; D = $011A
    ldx #$EE
    lda ($F7,x)
    pha
    lda #$00
    xba
    lda #$00
    tcd
    pla
    sta $60+3

    clc
    xce
    rep #$10
    .i16
    sep #$20
    .a8
    ldx #$1FFF
    txs
    jsr spc_upload
done:
    bra done

; Uploads the SPC700 program to $0300 through the boot ROM and waits (a
; bounded time) for its answer.
spc_upload:
:   lda $2140
    cmp #$AA
    bne :-
:   lda $2141
    cmp #$BB
    bne :-
    stz $2142
    lda #$03
    sta $2143
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
:   cmp $2140
    bne :-
    ldx #$0000
next:
    lda spc_div,x
    sta $2141
    txa
    sta $2140
:   cmp $2140
    bne :-
    inx
    cpx #(spc_div_end - spc_div)
    bne next
    stz $2142
    lda #$03
    sta $2143
    stz $2141
    txa
    inc a
    inc a
    sta $2140
:   cmp $2140
    bne :-
    ldy #$0000
:   dey
    beq give_up
    lda $2140
    cmp #$5A
    bne :-
    lda $2141
    sta $64
    lda $2142
    sta $65
    lda #$01
    sta $66
give_up:
    rts

; mov a,#0 / mov y,#4 / mov x,#2 / div ya,x / mov $F5,y / mov $F6,a /
; mov a,#$5A / mov $F4,a / bra to itself
spc_div:
    .byte $E8, $00, $8D, $04, $CD, $02, $9E, $CB, $F5, $C4, $F6, $E8, $5A, $C4, $F4, $2F, $FE
spc_div_end:

snes_vectors reset
