; A waiting workload for the frame benchmark, shaped like a program built with
; a homebrew C library (bench_wai.inc): the main loop waits for every frame
; with WAI. The picture: BG mode 3, BG1 alone with 256-colour tiles over the
; whole screen from a 32x32 map, no scrolling and no sprites shown.
.include "header.inc"
.include "render.inc"
.include "bench_wai.inc"
snes_header "VELMORA BENCH WAI BG8"

.macro no_after_wait
.endmacro

.segment "CODE"
reset:
    wf_start
    vram_clear
    vram_upload chars, $0000, $8000
    vram_upload map, $7C00, $0800
    cgram_upload palette, 0, $0200
    lda #$03
    sta $2105           ; mode 3
    lda #$7C
    sta $2107           ; BG1 map at $7C00, 32x32
    stz $210B           ; BG1 characters at $0000
    lda #$01
    sta $212C           ; BG1 alone on the main screen
    stz $212D
    wf_main_loop no_after_wait

    render_zero_byte

.segment "BANK1"
; 512 characters of 64 bytes: bit planes that vary from row to row and tile to tile
chars:
    .repeat 512, t
        .repeat 64, b
            .byte ((t * 29) + (b * 53) + ((b & 7) * (t & 15)) * 7) & $FF
        .endrepeat
    .endrepeat

.segment "BANK2"
; The map: every character at least once, with flips
map:
    .repeat 1024, i
        .word ((i * 5) & $1FF) | ((i & 3) << 14)
    .endrepeat

.segment "BANK3"
palette:
    .repeat 256, i
        .word (i * 131 + (i >> 3) * 1021) & $7FFF
    .endrepeat

snes_vectors reset, nmi_entry
