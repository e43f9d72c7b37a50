; The PPU chips' own bus latches. Each chip keeps the last byte it drove:
; PPU1 for $2134-$213A and $213E, PPU2 for $213B-$213D and $213F. PPU1's
; write-only registers read its latch; the other write-only addresses read
; the CPU's open bus. Product of M7A $4321 and M7B $65: $1A7C05.
; CGRAM 0 = $12A5, CGRAM 1 = $6F40. Results in WRAM:
;   $30  $2105 after $2134 ($05): the PPU1 latch
;   $31  $2115 after $2135 ($7C)
;   $32  $2129 after $2136 ($1A)
;   $33  $2100: open bus $21 (the operand's high byte)
;   $34  $2133: open bus $21
;   $35  $2107: open bus $21
;   $36  $213E after $2136 ($1A): bit 4 set
;   $37  $213E after $2134 ($05): bit 4 clear
;   $38  $213B low of CGRAM 0 ($A5)
;   $39  $213B high of CGRAM 0: $12, bit 7 from the latch ($A5)
;   $3A  $213B high of CGRAM 1: $6F, bit 7 from the latch ($40)
;   $3B  $2137: open bus $21
;   $3C  $213C high after a $213B read of $A5 in between: bits 7-1 $A4
;   $3D  $213F after that read: bit 5 set
;   $3E  $213D high after a $213B read of $40 in between: bits 7-1 $40
;   $3F  $213F after that read: bit 5 clear
;   $40  $2104 read long: the PPU1 latch, not the bank byte
;   $50  DMA B->A from $2105: the PPU1 latch
;   $51  DMA B->A from $2136: $1A
;   $52  ... then $2137, driven by nobody: the DMA's last byte $1A
;   $5F  1 when done
.include "header.inc"
snes_header "VELMORA PPU OPEN BUS"

.segment "CODE"
reset:
    native_start
    sep #$20
    .a8
    stz $5F
    lda #$80                    ; forced blank
    sta $2100

    ; M7A = $4321, M7B = $65xx.
    lda #$21
    sta $211B
    lda #$43
    sta $211B
    lda #$00
    sta $211C
    lda #$65
    sta $211C

    lda $2134
    lda $2105
    sta $30
    lda $2135
    lda $2115
    sta $31
    lda $2136
    lda $2129
    sta $32
    lda $2100
    sta $33
    lda $2133
    sta $34
    lda $2107
    sta $35

    lda $2136
    lda $213E
    sta $36
    lda $2134
    lda $213E
    sta $37

    ; CGRAM 0 = $12A5, CGRAM 1 = $6F40.
    stz $2121
    lda #$A5
    sta $2122
    lda #$12
    sta $2122
    lda #$40
    sta $2122
    lda #$6F
    sta $2122
    stz $2121
    lda $213B
    sta $38
    lda $213B
    sta $39
    lda $213B
    lda $213B
    sta $3A

    ; The counters' high bytes take bits 7-1 from PPU2's latch, whichever
    ; PPU2 read set it.
    lda $2137
    sta $3B
    lda $213C
    stz $2121
    lda $213B                   ; $A5
    lda $213C
    sta $3C
    lda $213F
    sta $3D
    lda $2137
    lda $213D
    lda #$01
    sta $2121
    lda $213B                   ; $40
    lda $213D
    sta $3E
    lda $213F
    sta $3F

    lda $2134
    lda f:$002104
    sta $40

    ; DMA from the B bus: channel 0 one byte from $2105 to $50, channel 1
    ; two bytes from $2136/$2137 (mode 1) to $51.
    lda $2135                   ; PPU1 latch $7C
    lda #$80
    sta $4300
    lda #$05
    sta $4301
    ldx #$0050
    stx $4302
    stz $4304
    ldx #$0001
    stx $4305
    lda #$81
    sta $4310
    lda #$36
    sta $4311
    ldx #$0051
    stx $4312
    stz $4314
    ldx #$0002
    stx $4315
    lda #$03
    sta $420B

    lda #$01
    sta $5F
:   bra :-

snes_vectors reset
