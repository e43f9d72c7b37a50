; Cx4 board: the S-CPU points the HG51B's program cache at bank 1, gives it a
; bus address in GPR0 and starts it through $7F4F. The HG51B program reads
; the data ROM, multiplies, sums in a loop, calls a subroutine, reads a ROM
; byte over its own bus, writes each result into its data RAM and halts, which
; raises the S-CPU's IRQ. The IRQ handler copies data RAM $6000-$600A to WRAM
; $0100-$010A and counts in $10; NMIs count in $11.
.include "header.inc"

snes_header_board "VELMORA CX4 PROGRAM", SNES_MAP_MODE, $F3, $00, $10  ; Cx4: custom coprocessor, ROM + RAM + battery

.segment "CODE"
reset:
    native_start
    sep #$30
    stz $10
    stz $11
    stz $7F49                     ; cache base $01:8000
    lda #$80
    sta $7F4A
    lda #$01
    sta $7F4B
    stz $7F4D                     ; program bank 0
    stz $7F4E
    stz $7F80                     ; GPR0 = $02:8000, the byte the HG51B fetches
    lda #$80
    sta $7F81
    lda #$02
    sta $7F82
    stz $7F51                     ; IRQ on halt
    lda #$80
    sta $4200                     ; NMI on
    cli
    stz $7F4F                     ; start at PC 0
main:
    wai
    bra main

irq:
    pha
    phx
    ldx #0
copy:
    lda $6000,x
    sta $0100,x
    inx
    cpx #11
    bne copy
    lda #$01
    sta $7F51                     ; acknowledge (and no further IRQs)
    inc $10
    plx
    pla
    rti

nmi:
    pha
    lda $4210
    inc $11
    pla
    rti

snes_vectors reset, nmi, irq

; HG51B words. Register numbers: $02 product low, $03 bus data, $08 data-ROM
; buffer, $0C data-RAM buffer, $2E ROM bus read, $60-$6F GPR0-15.
.define at(label) ((label - hg_program) / 2)

.segment "BANK1"
hg_program:
    .word $7640                   ; RDROM entry $240: sin(pi/4)
    .word $6008                   ; A = data-ROM buffer
    .word $E00C                   ; data-RAM buffer = A
    .word $EC00                   ; [0] = low byte
    .word $ED01                   ; [1] = middle byte
    .word $EE02                   ; [2] = high byte
    .word $6464                   ; A = 100
    .word $9C07                   ; product = A x 7
    .word $6002                   ; A = product, low 24 bits
    .word $E00C
    .word $EC03                   ; [3], [4] = 700
    .word $ED04
    .word $640A                   ; GPR1 = 10 (counter), GPR2 = 0 (sum)
    .word $E061
    .word $6400
    .word $E062
hg_loop:
    .word $6062                   ; sum += counter
    .word $8061
    .word $E062
    .word $6061                   ; counter -= 1
    .word $9401
    .word $E061
    .word $0C00 | at(hg_done)     ; JMP if Z
    .word $0800 | at(hg_loop)     ; JMP
hg_done:
    .word $6062
    .word $E00C
    .word $EC05                   ; [5] = 55
    .word $2800 | at(hg_sub)      ; JSR
    .word $6260                   ; MAR = GPR0
    .word $602E                   ; start a ROM bus read (reads as 0)
    .word $1C00                   ; WAIT for it
    .word $6003                   ; A = bus data
    .word $E00C
    .word $EC07                   ; [7] = the ROM byte
    .word $6414                   ; A = $1403
    .word $DC08
    .word $BC03
    .word $7000                   ; RDROM entry A & $3FF = 3: $800000 / 3
    .word $6008
    .word $E00C
    .word $EC08                   ; [8], [9], [10]
    .word $ED09
    .word $EE0A
    .word $FC00                   ; HALT: the IRQ
hg_sub:
    .word $64AA
    .word $E00C
    .word $EC06                   ; [6] = $AA
    .word $3C00                   ; RTS

.segment "BANK2"
    .byte $5A
