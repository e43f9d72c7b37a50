; Plays MSU-1 track 1 at full volume with repeat, then follows a schedule read
; from the data file: byte 0 is a period in frames (0: none), the bytes after
; it are tracks; each period the next one is loaded and played (the one
; playing again restarts it). A 0 ends the schedule, $FF starts it over.
; $0000 = 1 when "S-MSU1" was read at $2002-$2007, else 2.
.include "header.inc"
snes_header "VELMORA MSU1 TRACKS"

period = $10                    ; frames between loads
frames = $11                    ; frames since the last load (the NMI counts)
next = $12                      ; schedule index of the next load
schedule = $20                  ; up to 31 tracks and the end mark

.segment "CODE"
reset:
    native_start
    lda #$0000
    tcd
    sep #$30
    .a8
    .i8
    ldx #0
check:
    lda $2002,x
    cmp ident,x
    bne absent
    inx
    cpx #6
    bne check
    lda #1
    sta $00
    stz $2000           ; data file from byte 0
    stz $2001
    stz $2002
    stz $2003
    lda $2001
    sta period
    ldx #0
read:
    lda $2001
    sta schedule,x
    beq :+
    cmp #$FF
    beq :+
    inx
    cpx #31
    bne read
    stz schedule,x
:   lda #1
    jsr play
    stz frames
    stz next
    lda #$80            ; NMI on
    sta $4200
main:
    wai
    lda period
    beq main
    lda frames
    cmp period
    bcc main
    stz frames
    ldx next
    lda schedule,x
    bne :+
    stz period          ; the schedule is over
    bra main
:   cmp #$FF
    bne :+
    ldx #0              ; from the top
    lda schedule
:   inx
    stx next
    jsr play
    bra main

; Loads track A, full volume, play with repeat.
play:
    sta $2004
    stz $2005
    lda #$FF
    sta $2006
    lda #$03
    sta $2007
    rts

absent:
    lda #2
    sta $00
idle:
    wai
    bra idle

nmi:
    pha
    lda $4210           ; acknowledge
    inc frames
    pla
    rti

ident:
    .byte "S-MSU1"

snes_vectors reset, nmi
