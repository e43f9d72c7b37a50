; Small guest routines for the interpreter bridge tests. The table at $00:8000
; gives each routine's address (one .addr per entry, in the order of
; BridgeRoutine in tests/runtime/core/bridge/bridge_fixture.h); all live in bank $00.
.include "header.inc"
snes_header "VELMORA BRIDGE"

.segment "CODE"
table:
    .addr reset          ; 0
    .addr timing         ; 1
    .addr copy_loop      ; 2
    .addr call_bounce    ; 3
    .addr bounced        ; 4  guest address of the routine the tests compile by hand
    .addr wai_then_mark  ; 5
    .addr after_wai      ; 6
    .addr idle_poll      ; 7
    .addr unwind_call    ; 8
    .addr unwinder       ; 9
    .addr after_unwind   ; 10
    .addr runaway_call   ; 11
    .addr runaway        ; 12
    .addr irq_handler    ; 13
    .addr poll_loop      ; 14
    .addr pad_wait       ; 15
    .addr hook_site      ; 16
    .addr hook_redirect  ; 17
    .addr spin           ; 18
    .addr copy_src       ; 19
    .addr nested_call    ; 20
    .addr nested_helper  ; 21
    .addr vblank_waits   ; 22 at $84A8 +
    .addr busy_poll      ; 23
    .addr busy_poll_irq  ; 24
    .addr count_then_idle ; 25
    .addr sei_then_spin  ; 26
    .addr cli_then_spin  ; 27

reset:
    rti

; One instruction of each bus kind: ROM long read, register read, internal.
timing:
    lda f:$008000
    lda $4218
    nop
    rts

; Copies eight ROM bytes to WRAM $0200 with 16-bit X.
copy_loop:
    sep #$20
    rep #$10
    ldx #0
@next:
    lda copy_src,x
    sta $0200,x
    inx
    cpx #8
    bne @next
    rts
copy_src:
    .byte 1, 2, 3, 4, 5, 6, 7, 8

; A long call to a routine that has a compiled body, with two inline bytes.
call_bounce:
    jsl bounced
    .byte $AA, $BB
    lda #$5A
    sta $0300
    rts
bounced:                ; the tests supply a compiled body; this is the guest one
    lda #$33
    sta $0302
    rtl

wai_then_mark:
    wai
after_wai:
    lda #$01
    sta $0310
    rts

; Waits on a WRAM byte nobody writes.
idle_poll:
@loop:
    lda f:$7E8000
    beq @loop
    rts

; The compiled body of unwinder starts a yield unwind to after_unwind.
unwind_call:
    jsl unwinder
    stp
after_unwind:
    lda #$42
    sta $0320
    wai
    rts
unwinder:
    stp

; The compiled body of runaway never returns (it keeps the watchdog busy).
runaway_call:
    jsl runaway
    rts
runaway:
    stp

irq_handler:
    lda #$99
    sta $0330
    rti

; A poll of low WRAM that never changes.
poll_loop:
@loop:
    lda $0350
    beq @loop
    rts

; Waits for a button through the auto-read registers.
pad_wait:
@loop:
    lda $4218
    bne @done
    lda $4219
    beq @loop
@done:
    rts

hook_site:
    lda #$01
    sta $0340
    rts
hook_redirect:
    lda #$02
    sta $0340
    rts

spin:
    bra spin

; The compiled body of nested_helper runs poll_loop in a nested plain run.
nested_call:
    jsl nested_helper
    rts
nested_helper:
    stp

; A main loop that never waits: it stirs work RAM and, every 256th pass,
; reads the H/V status register. The second entry first sets up an IRQ at
; line 100 and lets it in.
busy_poll_irq:
    sep #$20
    lda #100
    sta $4209
    stz $420A
    lda #$20
    sta $4200
    cli
busy_poll:
    sep #$20
    rep #$10
@loop:
    ldx #0
@stir:
    inc $0400,x
    inx
    cpx #8
    bne @stir
    inc $0410
    bne @loop
    lda $4212
    bra @loop

; Counts X down without a write, its loop coming round with a new state at
; every pass, runs straight on for longer than the quiescence table holds,
; then waits on a WRAM byte nobody writes.
count_then_idle:
    inc $0410
    rep #$10
    ldx #1000
@count:
    dex
    bne @count
    .res 70, $EA
@idle:
    lda f:$7E8000
    beq @idle
    rts

; The game's vertical-blank waits and its $D9 interrupt wait sit at fixed
; addresses in bank $C0; this LoROM image mirrors bank $00 there.
    .res $049E - (* - table), $EA
vblank_start_wait:      ; $849E
    lda $4212
    bpl vblank_start_wait
vblank_end_wait:        ; $84A3
    lda $4212
    bmi vblank_end_wait
vblank_waits:           ; $84A8
    wai
    .res $04B2 - (* - table), $EA
d9_wait:                ; $84B2
    lda $D9
    beq d9_wait
    wai

; Masks and unmasks IRQs ahead of a spin.
sei_then_spin:
    sei
@spin:
    bra @spin
cli_then_spin:
    cli
    nop
@spin:
    bra @spin

snes_vectors reset
