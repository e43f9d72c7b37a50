; An indirect HDMA channel reads its indirect address even after the line
; count of 0 that ends it. When no later channel has work in that pass it
; reads one byte only, which becomes the address's high byte (low byte 0);
; otherwise it reads both.
; Both runs: the channel's table at $7E:3000 = $00 $AA $BB, enabled in
; vblank, read back after the next frame's initialisation.
;   1. channel 0 alone: $4305 $00, $4306 $AA, $4308 $02
;   2. channel 0 and channel 1 (direct, table $7E:3100 = $01 $00 $00):
;      $4305 $AA, $4306 $BB, $4308 $03
; Results in WRAM:
;   $40-42  $4305, $4306, $4308 after run 1
;   $43-45  the same after run 2
;   $4F     1 when done
.include "header.inc"
snes_header "VELMORA HDMA IND END"

.macro channel0
    lda #$40                    ; indirect, mode 0, A bus to B bus
    sta $4300
    lda #$FF                    ; $21FF takes nothing
    sta $4301
    ldx #$3000
    stx $4302
    lda #$7E
    sta $4304
    stz $4307
    ldx #$5555
    stx $4305
.endmacro

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $4200
    stz $420C
    lda #$00
    sta f:$7E3000
    lda #$AA
    sta f:$7E3001
    lda #$BB
    sta f:$7E3002
    lda #$01
    sta f:$7E3100
    lda #$00
    sta f:$7E3101
    sta f:$7E3102
    stz $4310                   ; direct, mode 0
    lda #$FF
    sta $4311
    ldx #$3100
    stx $4312
    lda #$7E
    sta $4314

    channel0
    jsr wait_vblank
    lda #$01
    sta $420C
    jsr wait_display
    jsr wait_hblank
    stz $420C
    lda $4305
    sta $40
    lda $4306
    sta $41
    lda $4308
    sta $42

    channel0
    jsr wait_vblank
    lda #$03
    sta $420C
    jsr wait_display
    jsr wait_hblank
    stz $420C
    lda $4305
    sta $43
    lda $4306
    sta $44
    lda $4308
    sta $45

    lda #1
    sta $4F
:   bra :-

wait_vblank:
:   lda $4212
    bpl :-
    rts

wait_display:
:   lda $4212
    bmi :-
    rts

wait_hblank:                    ; the first H-blank of the frame: well past its initialisation
:   bit $4212
    bvc :-
    rts

snes_vectors reset
