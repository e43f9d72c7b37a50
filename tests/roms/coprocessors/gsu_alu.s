; GSU instruction checks shown as a grid of cells: green where the GSU's
; result and flags match the value worked out by hand, red where they do not.
;
; Each case clears the flags, runs a few GSU instructions and records one
; register and the Z/CY/S/OV flags (bits 0-3, gathered with branches and
; their delay slots) at $70:8000 + 8 * case. The first job runs from code the
; 65816 wrote through the cache window ($3100) and executes at $0000, where
; the GSU would otherwise read the 65816's own ROM code. The 65816 then
; compares the records with the expected table and draws cell n at row
; 4 + 2 * (n / 8), column 4 + 3 * (n % 8).
.include "header.inc"
.include "gsu.inc"
.include "render.inc"
gsu_header "VELMORA GSU ALU"

RESULTS = $8000
TILEMAP = $0400
TILE_BUF = $1000
FZ = 1
FC = 2
FS = 4
FV = 8

CASE .set 0

.segment "RODATA"
expected:                         ; filled by alu_expect, one 8-byte entry a case

; Expected record of the next case, with the tilemap offset of its cell.
.macro alu_expect value, flags
    .pushseg
    .segment "RODATA"
    .word value, flags, ((4 + (CASE / 8) * 2) * 32 + 4 + (CASE .mod 8) * 3) * 2, 0
    .popseg
    CASE .set CASE + 1
.endmacro

; Flags all clear, R0 = 1.
.macro clear_flags
    gsu_ibt 0, 1
    gsu_add_i 0
.endmacro

; Records register r and the flags as the next case.
.macro record r, value, flags
    .local no_z, no_c, no_s, no_v
    gsu_sm r, RESULTS + CASE * 8
    gsu_ibt 9, 0
    gsu_ibt 10, 0
    gsu_ibt 11, 0
    gsu_ibt 3, 0
    gsu_bne no_z
    gsu_nop
    gsu_ibt 9, FZ
no_z:
    gsu_bcc no_c
    gsu_nop
    gsu_ibt 10, FC
no_c:
    gsu_bpl no_s
    gsu_nop
    gsu_ibt 11, FS
no_s:
    gsu_bvc no_v
    gsu_nop
    gsu_ibt 3, FV
no_v:
    gsu_from 9
    gsu_to 9
    gsu_or 10
    gsu_with 9
    gsu_or 11
    gsu_with 9
    gsu_or 3
    gsu_sm 9, RESULTS + CASE * 8 + 2
    alu_expect value, flags
.endmacro

.segment "CODE"
reset:
    render_start
    vram_clear
    gsu_install_wait
    lda #$01
    sta GSU_CLSR
    stz GSU_CFGR
    stz GSU_SCBR
    lda #$01 | $18                ; 4 bpp, 128 lines, RON and RAN
    sta GSU_SCMR

    ; job 1: code written into the cache
    stz GSU_PBR
    ldx #$0000
:   lda inject_code,x
    sta GSU_CACHE,x
    inx
    cpx #16
    bne :-
    ldx #$0000
    jsl GSU_WAIT_WRAM

    ; job 2: the instruction cases in bank 1
    lda #^alu_cases
    sta GSU_PBR
    ldx #.loword(alu_cases)
    jsl GSU_WAIT_WRAM
    lda #$01
    sta GSU_SCMR

    ; compare and lay out the cells
    rep #$20
    .a16
    ldx #$0000
:   stz TILE_BUF,x
    inx
    inx
    cpx #$0800
    bne :-
    ldx #$0000
@case:
    ldy #$0001                    ; pass tile
    lda f:$700000 + RESULTS,x
    cmp f:expected,x
    bne @fail
    lda f:$700000 + RESULTS + 2,x
    cmp f:expected + 2,x
    beq @store
@fail:
    ldy #$0002
@store:
    lda f:expected + 4,x
    phx
    tax
    tya
    sta TILE_BUF,x
    plx
    txa
    clc
    adc #8
    tax
    cpx #CASE_COUNT * 8
    bne @case
    sep #$20
    .a8

    vram_upload tiles, $0000, tiles_end - tiles
    vram_upload TILE_BUF, TILEMAP, $0800
    cgram_upload palette, 0, palette_end - palette
    stz $2105
    lda #TILEMAP >> 8
    sta $2107
    stz $210B
    lda #$01
    sta $212C
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
main:
    wai
    bra main

nmi:
    pha
    lda $4210
    pla
    rti

gsu_wait_routine
render_zero_byte

tiles:
    .res 16, 0                    ; 0: backdrop
    .repeat 8
    .byte $FF, $00                ; 1: colour 1
    .endrepeat
    .repeat 8
    .byte $00, $FF                ; 2: colour 2
    .endrepeat
tiles_end:

palette:
    .word RGB(0, 0, 8), RGB(0, 28, 4), RGB(31, 0, 0), 0
palette_end:

; Runs at $0000 from the cache: records $1234 and no flags.
inject_code:
    gsu_iwt 0, $1234
    gsu_sm 0, RESULTS
    gsu_iwt 0, $0000
    gsu_sm 0, RESULTS + 2
    gsu_stop
    gsu_nop
alu_expect $1234, 0

; ---------------------------------------------------------------------------
; GSU cases
.segment "BANK1"
alu_cases:
    clear_flags                   ; ADD signed overflow
    gsu_iwt 0, $7FFF
    gsu_iwt 2, 1
    gsu_add 2
    record 0, $8000, FS | FV
    clear_flags                   ; ADD carry to zero
    gsu_iwt 0, $FFFF
    gsu_add_i 1
    record 0, $0000, FZ | FC
    clear_flags                   ; ADC #1 with the carry of the previous add
    gsu_iwt 0, $FFFF
    gsu_add_i 1
    gsu_iwt 0, $FFFE
    gsu_adc_i 1
    record 0, $0000, FZ | FC
    clear_flags                   ; SUB with borrow
    gsu_iwt 0, 5
    gsu_iwt 2, 7
    gsu_sub 2
    record 0, $FFFE, FS
    clear_flags                   ; SUB signed overflow
    gsu_iwt 0, $8000
    gsu_sub_i 1
    record 0, $7FFF, FC | FV
    clear_flags                   ; SBC with the borrow of 0 - 1
    gsu_iwt 0, 0
    gsu_sub_i 1
    gsu_iwt 0, 5
    gsu_iwt 2, 2
    gsu_sbc 2
    record 0, 2, FC
    clear_flags                   ; CMP leaves R0
    gsu_iwt 0, 5
    gsu_iwt 2, 5
    gsu_cmp 2
    record 0, 5, FZ | FC
    clear_flags                   ; AND
    gsu_iwt 0, $F0F0
    gsu_iwt 2, $8F00
    gsu_and 2
    record 0, $8000, FS
    clear_flags                   ; BIC #3
    gsu_iwt 0, 3
    gsu_bic_i 3
    record 0, 0, FZ
    clear_flags                   ; XOR
    gsu_iwt 0, $FFFF
    gsu_iwt 2, $0FF0
    gsu_xor 2
    record 0, $F00F, FS
    clear_flags                   ; OR #9
    gsu_iwt 0, $0100
    gsu_or_i 9
    record 0, $0109, 0
    clear_flags                   ; NOT
    gsu_iwt 0, $00FF
    gsu_not
    record 0, $FF00, FS
    clear_flags                   ; LSR
    gsu_iwt 0, $8001
    gsu_lsr
    record 0, $4000, FC
    clear_flags                   ; ROR through the carry
    gsu_iwt 0, $FFFF
    gsu_add_i 1
    gsu_iwt 0, 1
    gsu_ror
    record 0, $8000, FS | FC
    clear_flags                   ; ASR
    gsu_iwt 0, $8001
    gsu_asr
    record 0, $C000, FS | FC
    clear_flags                   ; DIV2 of -1
    gsu_iwt 0, $FFFF
    gsu_div2
    record 0, 0, FZ | FC
    clear_flags                   ; SWAP
    gsu_iwt 0, $12F0
    gsu_swap
    record 0, $F012, FS
    clear_flags                   ; SEX
    gsu_iwt 0, $1280
    gsu_sex
    record 0, $FF80, FS
    clear_flags                   ; LOB
    gsu_iwt 0, $1280
    gsu_lob
    record 0, $0080, FS
    clear_flags                   ; HIB
    gsu_iwt 0, $8012
    gsu_hib
    record 0, $0080, FS
    clear_flags                   ; MULT signed
    gsu_iwt 0, $00FE
    gsu_iwt 2, 3
    gsu_mult 2
    record 0, $FFFA, FS
    clear_flags                   ; UMULT #15
    gsu_iwt 0, $00FF
    gsu_umult_i 15
    record 0, $0EF1, 0
    clear_flags                   ; FMULT
    gsu_iwt 0, $4AAA
    gsu_iwt 6, $DAAB
    gsu_fmult
    record 0, $F51C, FS | FC
    clear_flags                   ; LMULT: low word in R4
    gsu_iwt 0, $4AAA
    gsu_iwt 6, $DAAB
    gsu_lmult
    record 4, $A38E, FS | FC
    clear_flags                   ; FMULT into R4: R4 takes the high word
    gsu_iwt 0, $4AAA
    gsu_iwt 6, $DAAB
    gsu_iwt 4, 0
    gsu_to 4
    gsu_fmult
    record 4, $F51C, FS | FC
    clear_flags                   ; LMULT into R4: the high word lands last
    gsu_iwt 0, $4AAA
    gsu_iwt 6, $DAAB
    gsu_to 4
    gsu_lmult
    record 4, $F51C, FS | FC
    clear_flags                   ; MERGE
    gsu_iwt 7, $A512
    gsu_iwt 8, $3C99
    gsu_merge
    record 0, $A53C, FZ | FC | FS | FV
    clear_flags                   ; MOVES sets OV from bit 7
    gsu_iwt 1, $0080
    gsu_moves 0, 1
    record 0, $0080, FV
    clear_flags                   ; INC wraps
    gsu_iwt 5, $FFFF
    gsu_inc 5
    record 5, 0, FZ
    clear_flags                   ; DEC wraps
    gsu_iwt 5, 0
    gsu_dec 5
    record 5, $FFFF, FS
    clear_flags                   ; LOOP sums 10 + 9 + ... + 1
    gsu_iwt 0, 0
    gsu_iwt 12, 10
    gsu_iwt 13, sum
sum:
    gsu_with 0
    gsu_add 12
    gsu_loop
    gsu_nop
    record 0, 55, FZ
    clear_flags                   ; BRA runs its delay slot
    gsu_iwt 0, 0
    gsu_bra skip
    gsu_inc 0
    gsu_inc 0
skip:
    record 0, 1, 0
    clear_flags                   ; word store and load at an odd address
    gsu_iwt 1, $0201
    gsu_iwt 0, $1234
    gsu_stw 1
    gsu_iwt 2, $0200
    gsu_to 5
    gsu_ldw 2
    record 5, $3412, 0
    clear_flags                   ; GETB and GETBS from the ROM buffer
    gsu_iwt 0, ^rom_byte
    gsu_romb
    gsu_iwt 14, .loword(rom_byte)
    gsu_to 5
    gsu_getbs
    record 5, $FFA5, 0
    clear_flags                   ; RPIX reads back a PLOT
    gsu_ibt 0, 5
    gsu_color
    gsu_iwt 1, 3
    gsu_iwt 2, 3
    gsu_plot
    gsu_iwt 1, 3
    gsu_to 5
    gsu_rpix
    record 5, 5, 0
    clear_flags                   ; LINK and JMP: call and return
    gsu_iwt 5, 0
    gsu_link 4
    gsu_iwt 15, subroutine
    gsu_nop
    gsu_inc 5
    record 5, 2, 0
    gsu_stop
    gsu_nop
subroutine:
    gsu_inc 5
    gsu_jmp 11
    gsu_nop
rom_byte:
    .byte $A5
CASE_COUNT = CASE

snes_vectors reset, nmi
