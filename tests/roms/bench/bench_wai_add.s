; A waiting workload for the frame benchmark, shaped like a program built with
; a homebrew C library (bench_wai.inc): the main loop waits for every frame
; with WAI. The picture: BG mode 1 with BG3 in front; BG1 (4 bpp) on the main
; screen, BG3 (2 bpp) on the sub screen, added to BG1 and the backdrop. BG3
; scrolls one pixel a frame: right after each wait, still in the vertical
; blank, the main loop writes its horizontal scroll, low byte then high byte.
.include "header.inc"
.include "render.inc"
.include "bench_wai.inc"
snes_header "VELMORA BENCH WAI ADD"

.macro scroll_bg3
    rep #$20
    .a16
    lda f:$7E0000 + WF_FRAMES
    sep #$20
    .a8
    sta $2111
    xba
    sta $2111
.endmacro

.segment "CODE"
reset:
    wf_start
    vram_clear
    vram_upload bg1_chars, $0000, $8000
    vram_upload bg1_map, $7C00, $0800
    vram_upload bg3_chars, $4000, $1000
    vram_upload bg3_map, $7800, $0800
    cgram_upload palette, 0, $0200
    lda #$09
    sta $2105           ; mode 1, BG3 in front
    lda #$7C
    sta $2107           ; BG1 map at $7C00
    lda #$78
    sta $2109           ; BG3 map at $7800
    stz $210B           ; BG1 characters at $0000
    lda #$04
    sta $210C           ; BG3 characters at $4000
    lda #$01
    sta $212C           ; BG1 on the main screen
    lda #$04
    sta $212D           ; BG3 on the sub screen
    lda #$02
    sta $2130           ; colour math with the sub screen
    lda #$21
    sta $2131           ; add, on BG1 and the backdrop
    wf_main_loop scroll_bg3

    render_zero_byte

.segment "BANK1"
; 1024 characters of 32 bytes
bg1_chars:
    .repeat 1024, t
        .repeat 32, b
            .byte ((t * 37) + (b * 23) + ((b & 7) * (t & 7)) * 11) & $FF
        .endrepeat
    .endrepeat

.segment "BANK2"
bg1_map:
    .repeat 1024, i
        .word ((i * 7) & $3FF) | (((i / 5) & 7) << 10) | ((i & 3) << 14)
    .endrepeat

.segment "BANK3"
palette:
    .repeat 256, i
        .word (i * 97 + (i >> 4) * 613) & $7FFF
    .endrepeat
; 256 characters of 16 bytes, with empty rows that show the backdrop
bg3_chars:
    .repeat 256, t
        .repeat 16, b
            .if (b & 6) = 6
                .byte $00
            .else
                .byte ((t * 13) + (b * 41)) & $FF
            .endif
        .endrepeat
    .endrepeat
bg3_map:
    .repeat 1024, i
        .word ((i * 3) & $FF) | (((i / 3) & 7) << 10)
    .endrepeat

snes_vectors reset, nmi_entry
