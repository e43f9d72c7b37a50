; HDMA registers read while the frame runs: the table address ($43x8/$43x9),
; the line counter ($43xA) and, for an indirect channel, the data address
; ($43x5/$43x6) as HDMA has advanced them by the moment of the read.
;
; Channel 1 is direct, channel 2 indirect, both one byte a line to COLDATA
; (the screen stays in forced blank). After the frame's first line the
; program samples both channels eight times, 20 lines apart, between two
; latches of the beam position through $2137.
;
; Results in WRAM, 16 bytes per sample from $0200:
;   +0/+1  $4318/$4319   +2  $431A
;   +3/+4  $4328/$4329   +5  $432A   +6/+7  $4325/$4326
;   +8/+9  H counter     +10/+11 V counter (9 bits each), latched before
;   +12-+15 the same, latched after
;   $0280  1 when done
.include "header.inc"
snes_header "VELMORA HDMA REGS"

.segment "CODE"
direct_table:
    .byte $0A, $E1           ; 10 lines, one byte on the first
    .byte $85, $E2, $E3, $E4, $E5, $E6   ; 5 lines, a byte on each
    .byte $7F, $E7           ; 127 lines, one byte on the first
    .byte $7F, $E8           ; 127 more
    .byte $00

indirect_table:
    .byte $9E                ; 30 lines, a byte on each
    .word $A000
    .byte $F0                ; 112 lines, a byte on each
    .word $B000
    .byte $F0
    .word $C000
    .byte $00

reset:
    native_start
    sep #$20
    .a8
    lda #$80
    sta $2100                ; forced blank
    stz $4200
    stz $0280
    stz $4310                ; channel 1: direct, mode 0
    lda #$32
    sta $4311
    ldx #.loword(direct_table)
    stx $4312
    stz $4314
    lda #$40                 ; channel 2: indirect, mode 0
    sta $4320
    lda #$32
    sta $4321
    ldx #.loword(indirect_table)
    stx $4322
    stz $4324
    stz $4327                ; indirect data in bank 0

:   lda $4212                ; into vblank
    bpl :-
    lda #$06
    sta $420C
:   lda $4212                ; the next frame has begun
    bmi :-

    ldx #30                  ; the samples' phase: the latch just past
:   dex                      ; the HDMA pass, the reads before the next
    bne :-
    ldy #$0000
sample:
    ldx #673                 ; about 20 lines in slow ROM
:   dex
    bne :-
    lda $2137
    lda $213C
    sta $0208,y
    lda $213C
    and #$01
    sta $0209,y
    lda $213D
    sta $020A,y
    lda $213D
    and #$01
    sta $020B,y
    lda $4318
    sta $0200,y
    lda $4319
    sta $0201,y
    lda $431A
    sta $0202,y
    lda $4328
    sta $0203,y
    lda $4329
    sta $0204,y
    lda $432A
    sta $0205,y
    lda $4325
    sta $0206,y
    lda $4326
    sta $0207,y
    lda $2137
    lda $213C
    sta $020C,y
    lda $213C
    and #$01
    sta $020D,y
    lda $213D
    sta $020E,y
    lda $213D
    and #$01
    sta $020F,y
    rep #$21
    .a16
    tya
    adc #$0010
    tay
    sep #$20
    .a8
    cpy #$0080
    beq :+
    jmp sample
:

    stz $420C
    lda #$01
    sta $0280
:   bra :-

snes_vectors reset
