# A DOS program (.COM) that does on a PC what the built-in show does a
# frame, for timing an emulator against the player: mode 13h and a picture
# of its own, then at every vertical retrace (polled on port 3DAh) a
# rotation of DAC entries 9..11 read and written through 3C7h/3C8h/3C9h
# with interrupts held off for each entry, and the 34 rows of the scroll
# band (320 bytes each, 10,880 bytes in all) copied into A000h at row 95
# from a strip that moves 4 pixels a frame; every 16 frames (about four
# times a second) the PC speaker plays the next note of a short scale. Any
# key ends it, back in the text mode.
#
# Built with binutils alone, 16-bit code loaded at 100h:
#   as --32 -o frame_work.o frame_work.s
#   ld -m elf_i386 -Ttext=0x100 --oformat=binary -e start -o FRAME.COM frame_work.o
# (scripts/measure_player.sh does this). Every instruction is an 8086's.

        .code16
        .text
        .globl start

        .set BAND_ROWS, 34
        .set BAND_TOP, 95
        .set STRIP_PITCH, 640           # two periods of a 320-pixel row
        .set SCROLL_STEP, 4
        .set NOTE_FRAMES, 16

start:
        cld
        mov     $0x0013, %ax            # mode 13h
        int     $0x10

# The palette: entries 0..8 and 12..255 a ramp, 9..11 the three colours of
# a chase that the rotation moves along the sign.
        mov     $0x3C8, %dx
        xor     %al, %al
        out     %al, %dx
        inc     %dx                     # 3C9h
        xor     %cx, %cx
palette_entry:
        mov     %cl, %al
        shr     $1, %al
        shr     $1, %al                 # red: entry / 4
        out     %al, %dx
        mov     %cl, %al
        and     $63, %al                # green: entry mod 64
        out     %al, %dx
        mov     %cl, %al
        not     %al
        shr     $1, %al
        shr     $1, %al                 # blue: (255 - entry) / 4
        out     %al, %dx
        inc     %cx
        cmp     $256, %cx
        jne     palette_entry
        mov     $0x3C8, %dx
        mov     $9, %al
        out     %al, %dx
        inc     %dx
        mov     $chase, %si
        mov     $9, %cx
chase_component:
        lodsb
        out     %al, %dx
        loop    chase_component

# The picture: diagonal bands of 64 + ((x + y) mod 64), and a sign of
# chase colours 9, 10, 11 in blocks of 8 columns at rows 20..59.
        mov     $0xA000, %ax
        mov     %ax, %es
        xor     %di, %di
        xor     %bx, %bx                # y
picture_row:
        xor     %cx, %cx                # x
picture_pixel:
        mov     %cx, %ax
        add     %bx, %ax
        and     $63, %al
        add     $64, %al
        cmp     $20, %bx
        jb      picture_put
        cmp     $60, %bx
        jae     picture_put
        cmp     $40, %cx
        jb      picture_put
        cmp     $280, %cx
        jae     picture_put
        mov     %cx, %ax                # the sign: 9 + (x / 8) mod 3
        shr     $1, %ax
        shr     $1, %ax
        shr     $1, %ax
        push    %dx
        xor     %dx, %dx
        push    %bx
        mov     $3, %bx
        div     %bx
        pop     %bx
        mov     %dl, %al
        pop     %dx
        add     $9, %al
picture_put:
        stosb
        inc     %cx
        cmp     $320, %cx
        jne     picture_pixel
        inc     %bx
        cmp     $200, %bx
        jne     picture_row

# The strip in ordinary memory: the picture's band rows with strokes of
# text over them, 32 pixels a glyph, repeated so that any 320 pixels from
# an offset below 320 are one band's row.
        push    %ds
        pop     %es
        mov     $strip, %di
        xor     %bx, %bx                # band row
strip_row:
        xor     %cx, %cx                # strip column
strip_pixel:
        mov     %cx, %ax                # the picture under it
        add     %bx, %ax
        add     $BAND_TOP, %ax
        and     $63, %al
        add     $64, %al
        cmp     $4, %bx                 # text in rows 4..29
        jb      strip_put
        cmp     $30, %bx
        jae     strip_put
        mov     %cx, %dx                # a stroke: columns 0..4 of each 8, in
        and     $7, %dl                 # alternate glyphs' upper or lower half
        cmp     $5, %dl
        jae     strip_put
        mov     %cx, %dx
        shr     $1, %dx
        shr     $1, %dx
        shr     $1, %dx
        shr     $1, %dx
        shr     $1, %dx                 # glyph number
        xor     %dh, %dh
        cmp     $17, %bx
        jb      strip_upper
        inc     %dl
strip_upper:
        test    $1, %dl
        jnz     strip_put
        mov     %bl, %al                # a gradient down the text
        add     $180, %al
strip_put:
        stosb
        inc     %cx
        cmp     $STRIP_PITCH, %cx
        jne     strip_pixel
        inc     %bx
        cmp     $BAND_ROWS, %bx
        jne     strip_row

# The frames.
        xor     %bp, %bp                # the strip's offset
        xor     %di, %di
        mov     %di, frames
frame:
        mov     $0x3DA, %dx             # to the start of the next retrace
in_retrace:
        in      %dx, %al
        test    $8, %al
        jnz     in_retrace
before_retrace:
        in      %dx, %al
        test    $8, %al
        jz      before_retrace

# Rotate 9..11 down: 11 saved, 10 to 11, 9 to 10, the saved one to 9.
        cli
        mov     $11, %al
        call    read_entry
        sti
        mov     %ax, saved
        mov     %bl, saved + 2
        mov     $10, %ah
rotate_entry:
        cli
        mov     %ah, %al
        push    %ax
        call    read_entry
        pop     %cx
        push    %cx
        mov     %ch, %cl
        inc     %cl
        call    write_entry
        pop     %ax
        sti
        dec     %ah
        cmp     $8, %ah
        jne     rotate_entry
        cli
        mov     saved, %ax
        mov     saved + 2, %bl
        mov     $9, %cl
        call    write_entry
        sti

# The band: 34 rows of 320 bytes from the strip at the offset.
        mov     $0xA000, %ax
        mov     %ax, %es
        mov     $BAND_TOP * 320, %di
        mov     $strip, %si
        add     %bp, %si
        mov     $BAND_ROWS, %bx
band_row:
        mov     $320, %cx
        rep     movsb
        add     $STRIP_PITCH - 320, %si
        dec     %bx
        jnz     band_row
        add     $SCROLL_STEP, %bp
        cmp     $320, %bp
        jb      scrolled
        sub     $320, %bp
scrolled:

# The speaker: every NOTE_FRAMES frames the next note of eight.
        incw    frames
        mov     frames, %ax
        test    $NOTE_FRAMES - 1, %ax
        jnz     no_note
        mov     $4, %cl
        shr     %cl, %ax
        and     $7, %ax
        mov     %ax, %bx
        shl     $1, %bx
        mov     $0xB6, %al              # channel 2, both bytes, square wave
        out     %al, $0x43
        mov     notes(%bx), %ax
        out     %al, $0x42
        mov     %ah, %al
        out     %al, $0x42
        in      $0x61, %al
        or      $3, %al
        out     %al, $0x61
no_note:

        mov     $0x01, %ah              # a key?
        int     $0x16
        jnz     finish
        jmp     frame

finish:
        xor     %ah, %ah                # take it
        int     $0x16
        in      $0x61, %al
        and     $0xFC, %al
        out     %al, $0x61
        mov     $0x0003, %ax
        int     $0x10
        mov     $0x4C00, %ax
        int     $0x21

# DAC entry AL: red, green in AL, AH; blue in BL.
read_entry:
        mov     $0x3C7, %dx
        out     %al, %dx
        mov     $0x3C9, %dx
        in      %dx, %al
        mov     %al, %bh
        in      %dx, %al
        mov     %al, %ah
        in      %dx, %al
        mov     %al, %bl
        mov     %bh, %al
        ret

# Writes red AL, green AH, blue BL to DAC entry CL.
write_entry:
        mov     $0x3C8, %dx
        push    %ax
        mov     %cl, %al
        out     %al, %dx
        pop     %ax
        inc     %dx
        out     %al, %dx
        mov     %ah, %al
        out     %al, %dx
        mov     %bl, %al
        out     %al, %dx
        ret

# The data follows the code; the strip lies past the end of the program,
# in the rest of the 64 KiB that DOS gives a .COM.
chase:
        .byte   63, 8, 8,   63, 40, 0,   63, 63, 20
# Timer divisors of a C major scale from C5 (1,193,180 / Hz).
notes:
        .word   2280, 2032, 1810, 1708, 1522, 1356, 1208, 1140
saved:
        .word   0
        .byte   0
frames:
        .word   0
strip:
