; DMA between work RAM and its own data port ($2180). Work RAM cannot sit on
; the A bus and the B bus at once, so a transfer with its A address in work
; RAM and its B address at $2180 moves nothing through the port: the port is
; neither written nor read and its address (WMADD) stays where it was, while
; the channel's A address and count run on as usual. From the port to work
; RAM the A-bus write still happens, of the value the data bus holds. ROM
; and cartridge RAM reach the port.
; Markers: $7E:5000+n = $50+n and $7E:7000+n = $70+n, so reading $2180 shows
; where WMADD stands. Results in WRAM:
;   $30  $2180 after 8 bytes $7E:4000 -> $2180 from WMADD $5000 ($50)
;   $31  $7E:5000 after it ($50), $34 $7E:5007 ($57)
;   $32  $4302 after it ($08), $33 $4305 ($00)
;   $35  $2180 after 4 bytes $80:0400 (the low mirror) -> $2180 from WMADD
;        $5008 ($58); $36 $7E:5008 after it ($58)
;   $37  $2180 after 8 bytes $2180 -> $7E:6000 from WMADD $5000 ($50)
;   $38  $7E:6000 after it ($01: the port gives nothing, so work RAM takes
;        what the data bus holds, the $01 written to $420B), $39 $7E:6007
;        ($01), $3A $4302 ($08)
;   $3B  $2180 after 4 bytes $2180 -> $00:0400 from WMADD $5004 ($54)
;   $3C  $00:0400 after it ($01)
;   $3D  $2180 after 4 bytes $01:8000 (ROM) -> $2180 from WMADD $7000 ($74)
;   $3E  $7E:7000 after it ($11), $3F $7E:7003 ($44)
;   $40  $70:0000 after 4 bytes $2180 -> $70:0000 (cartridge RAM) from
;        WMADD $7000 ($11), $41 $70:0003 ($44), $42 $2180 after it ($74)
;   $43  $7E:7008 after a frame of HDMA from WMADD $7008: channel 6, table
;        in ROM, writes $D6 there; channel 7, table at $7E:8000, writes
;        nothing ($D6); $44 $7E:7009 ($79); $45 $2180 after it ($79)
;   $46  $4378 after that frame ($03: channel 7 read its table to the end)
;   $4F  1 when done
.include "header.inc"
snes_header "VELMORA DMA WRAM PORT", $03

.macro set_wmadd address
    ldx #address
    stx $2181
    stz $2183
.endmacro

; Channel 0, mode 0, B address $2180; ctrl $00 is A to B, $80 B to A.
.macro run_dma ctrl, bank, address, count
    lda #ctrl
    sta $4300
    lda #$80
    sta $4301
    ldx #address
    stx $4302
    lda #bank
    sta $4304
    ldx #count
    stx $4305
    lda #$01
    sta $420B
.endmacro

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    ldx #$0000
:   stz $30,x
    stz $40,x
    txa
    ora #$50
    sta f:$7E5000,x
    txa
    ora #$70
    sta f:$7E7000,x
    txa
    ora #$A0
    sta f:$7E4000,x
    txa
    ora #$E0
    sta f:$7E6000,x
    txa
    ora #$C0
    sta $0400,x
    inx
    cpx #$0010
    bne :-

    ; Work RAM -> $2180: nothing moves
    set_wmadd $5000
    run_dma $00, $7E, $4000, $0008
    lda $2180
    sta $30
    lda f:$7E5000
    sta $31
    lda f:$7E5007
    sta $34
    lda $4302
    sta $32
    lda $4305
    sta $33

    set_wmadd $5008
    run_dma $00, $80, $0400, $0004
    lda $2180
    sta $35
    lda f:$7E5008
    sta $36

    ; $2180 -> work RAM: work RAM takes the data bus's $01
    set_wmadd $5000
    run_dma $80, $7E, $6000, $0008
    lda $2180
    sta $37
    lda f:$7E6000
    sta $38
    lda f:$7E6007
    sta $39
    lda $4302
    sta $3A

    set_wmadd $5004
    run_dma $80, $00, $0400, $0004
    lda $2180
    sta $3B
    lda $0400
    sta $3C

    ; ROM -> $2180 and $2180 -> cartridge RAM
    set_wmadd $7000
    run_dma $00, $01, $8000, $0004
    lda $2180
    sta $3D
    lda f:$7E7000
    sta $3E
    lda f:$7E7003
    sta $3F

    set_wmadd $7000
    run_dma $80, $70, $0000, $0004
    lda f:$700000
    sta $40
    lda f:$700003
    sta $41
    lda $2180
    sta $42

    ; HDMA to $2180 for one line, tables in ROM and in work RAM
    lda #$01
    sta f:$7E8000
    lda #$C5
    sta f:$7E8001
    lda #$00
    sta f:$7E8002
    stz $4360
    stz $4370
    lda #$80
    sta $4361
    sta $4371
    ldx #.loword(hdma_rom_table)
    stx $4362
    stz $4364
    ldx #$8000
    stx $4372
    lda #$7E
    sta $4374
    set_wmadd $7008
    jsr wait_vblank
    lda #$C0
    sta $420C
    jsr wait_display
    jsr wait_vblank
    stz $420C
    lda f:$7E7008
    sta $43
    lda f:$7E7009
    sta $44
    lda $2180
    sta $45
    lda $4378
    sta $46

    lda #$01
    sta $4F
forever:
    bra forever

wait_vblank:
:   lda $4212
    bpl :-
    rts

wait_display:
:   lda $4212
    bmi :-
    rts

hdma_rom_table:
    .byte $01, $D6, $00

.segment "BANK1"
    .byte $11, $22, $33, $44

snes_vectors reset
