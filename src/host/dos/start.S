/*
 * The DOS player's start-up and its interrupt entries, in real mode.
 *
 * DOS enters at offset 0 with CS = SS = the load segment (the program is
 * one "tiny" segment: code, data and stack below offset 10000h) and DS =
 * ES = the PSP. Before anything else the start-up makes sure the PC can
 * run the show, saying why on handle 2 and ending with code 1 when it
 * cannot: the CPU test runs on an 8086, and no port or screen is touched
 * before every test has passed. Then it raises the segment limits to
 * 4 GiB (unreal mode), moves the compressed show from behind the player to
 * offset 10000h, where the stack and the zeroed data cannot reach it, and
 * calls dos_main on the main stack.
 */
        .code16

        .section .text.dos_start, "ax"
        .globl dos_start
dos_start:
        jmp     boot
        .org    4
        /* The slot: the tool fills in where the trailer is. */
        .globl  dos_slot
dos_slot:
        .ascii  "MQSL"
        .word   dos_boot_stack_top
        .word   0
dos_slot_trailer:
        .long   0

boot:
        mov     %cs, %ax
        mov     %ds, %bx
        mov     %ax, %ds
        mov     %ax, %es
        mov     %bx, dos_psp

        /*
         * An 8086 keeps FLAGS bits 12-15 set and a 286 in real mode keeps
         * them clear, whatever is written; a 386 takes bits 12-14.
         */
        pushf
        mov     $0x7000, %ax
        push    %ax
        popf
        pushf
        .globl  dos_probe_cpu
dos_probe_cpu:
        pop     %ax
        popf
        and     $0xF000, %ax
        jz      1f
        cmp     $0xF000, %ax
        jne     2f
        /* An 8086 knows no near conditional jump. */
1:      jmp     refuse_cpu
2:

        /* The PE bit set in real-mode code means virtual-8086 mode. */
        .globl  dos_probe_v86
dos_probe_v86:
        smsw    %ax
        test    $1, %al
        jnz     refuse_v86

        /* Display combination 07h or 08h: a VGA is the active display. */
        mov     $0x1A00, %ax
        int     $0x10
        cmp     $0x1A, %al
        jne     refuse_vga
        cmp     $0x07, %bl
        je      have_vga
        cmp     $0x08, %bl
        jne     refuse_vga
have_vga:

        /* From here the CPU is a 386 or later. */
        movzwl  %sp, %esp
        xor     %eax, %eax
        mov     %cs, %ax
        shl     $4, %eax
        mov     %eax, dos_load_base
        add     %eax, gdt_base
        /* What DOS gave: from the load segment to the PSP's memory word. */
        mov     dos_psp, %es
        xor     %eax, %eax
        mov     %es:2, %ax
        mov     %cs, %bx
        sub     %bx, %ax
        jnc     7f
        xor     %ax, %ax
7:      shl     $4, %eax
        mov     %eax, dos_memory_bytes
        mov     %ds, %bx
        mov     %bx, %es

        /*
         * The block and the trailer follow the player's image; a slot that
         * points before it, or past what DOS gave, moves nothing and
         * dos_main refuses the show as damaged.
         */
        xor     %ecx, %ecx
        mov     dos_slot_trailer, %eax
        cmp     $dos_image_end, %eax
        jb      1f
        add     $24, %eax
        jc      1f
        cmp     dos_memory_bytes, %eax
        ja      1f
        sub     $dos_image_end, %eax
        mov     %eax, %ecx
1:      mov     %ecx, dos_moved_bytes
        /* Room: the moved bytes above 10000h, then what dos_main builds. */
        lea     0x1000F(%ecx), %eax
        and     $0xFFFFFFF0, %eax
        add     dos_heap_bytes, %eax
        cmp     dos_memory_bytes, %eax
        ja      refuse_memory

        call    enter_unreal
        call    hook_vectors

        /*
         * The move runs from the top down, as the two ranges may overlap:
         * the odd bytes at the top one by one, then the rest in dwords.
         */
        mov     dos_moved_bytes, %ecx
        jecxz   2f
        mov     $dos_image_end - 1, %esi
        add     %ecx, %esi
        lea     0xFFFF(%ecx), %edi
        mov     %ecx, %edx
        and     $3, %ecx
        std
        addr32 rep movsb
        mov     %edx, %ecx
        shr     $2, %ecx
        sub     $3, %esi
        sub     $3, %edi
        addr32 rep movsl
        cld
2:
        /* The main stack, then the zeroed data. */
        mov     $dos_stack_top, %esp
        mov     $dos_bss_start, %edi
        mov     $dos_bss_end, %ecx
        sub     %edi, %ecx
        xor     %al, %al
        addr32 rep stosb
        calll   dos_main
        /* dos_main ends the program; nothing returns here. */
        mov     $0x4C01, %ax
        int     $0x21

/* ---- refusals: one line on handle 2, exit code 1 ----------------------- */

refuse_cpu:
        mov     $msg_cpu, %dx
        mov     $msg_cpu_end - msg_cpu, %cx
        jmp     refuse
refuse_v86:
        mov     $msg_v86, %dx
        mov     $msg_v86_end - msg_v86, %cx
        jmp     refuse
refuse_vga:
        mov     $msg_vga, %dx
        mov     $msg_vga_end - msg_vga, %cx
        jmp     refuse
refuse_memory:
        /* The KB needed from the PSP on: 256 bytes more than from here. */
        add     $256 + 1023, %eax
        shr     $10, %eax
        mov     $number_end, %di
        mov     $10, %ebx
3:      xor     %edx, %edx
        div     %ebx
        add     $'0', %dl
        dec     %di
        mov     %dl, (%di)
        test    %eax, %eax
        jnz     3b
        mov     $msg_memory, %dx
        mov     $msg_memory_mid - msg_memory, %cx
        call    write_error
        mov     %di, %dx
        mov     $number_end, %cx
        sub     %di, %cx
        call    write_error
        mov     $msg_memory_mid, %dx
        mov     $msg_memory_end - msg_memory_mid, %cx
refuse:
        call    write_error
        mov     $0x4C01, %ax
        int     $0x21

/* Writes CX bytes at DS:DX to standard error. */
write_error:
        mov     $0x4000, %ax
        mov     $2, %bx
        int     $0x21
        ret

/* ---- unreal mode ------------------------------------------------------- */

/*
 * A short trip into protected mode loads DS, ES, FS, GS and SS from a
 * descriptor of limit 4 GiB; back in real mode, reloading them with their
 * segments changes the base alone, and the limit stays. The descriptor's
 * B bit is clear, so the stack stays a 16-bit stack for the BIOS and DOS.
 */
enter_unreal:
        pushf
        push    %ds
        push    %es
        push    %fs
        push    %gs
        mov     %ss, %dx
        cli
        lgdtl   %cs:gdt_pointer
        mov     %cr0, %eax
        or      $1, %al
        mov     %eax, %cr0
        jmp     4f
4:      mov     $8, %bx
        mov     %bx, %ds
        mov     %bx, %es
        mov     %bx, %fs
        mov     %bx, %gs
        mov     %bx, %ss
        and     $0xFE, %al
        mov     %eax, %cr0
        jmp     5f
5:      mov     %dx, %ss
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popf
        ret

/*
 * A resident program that makes its own trip to protected mode leaves the
 * limits at 64 KiB, and the next access past them raises exception 0Dh, on
 * the vector of IRQ 5. The PIC's in-service register tells the two apart:
 * an exception goes back into unreal mode and runs the access again, the
 * interrupt goes to the handler that was there. (The show's code keeps EBP
 * as its frame pointer, so no access through SS leaves the stack.)
 */
dos_int0d:
        push    %ax
        mov     $0x0B, %al
        out     %al, $0x20
        in      $0x20, %al
        test    $0x20, %al
        pop     %ax
        jnz     6f
        pushal
        call    enter_unreal
        popal
        iret
6:      ljmp    *%cs:old_int0d

/* Ctrl+C and Ctrl+Break are keys like any other while the show runs. */
dos_int23:
        iret

/* Saves vector AL's far pointer at DI, then points it at DX. */
swap_vector:
        push    %ax
        mov     $0x35, %ah
        int     $0x21
        mov     %bx, (%di)
        mov     %es, 2(%di)
        push    %ds
        pop     %es
        pop     %ax
        mov     $0x25, %ah
        int     $0x21
        ret

hook_vectors:
        mov     $0x0D, %al
        mov     $old_int0d, %di
        mov     $dos_int0d, %dx
        call    swap_vector
        mov     $0x23, %al
        mov     $old_int23, %di
        mov     $dos_int23, %dx
        call    swap_vector
        ret

/* ---- the timer tick ---------------------------------------------------- */

/*
 * Vector 1Ch while the show runs. Interrupts are off. Nothing of the
 * interrupted code is assumed: its own stack, every 32-bit and segment
 * register are kept, and the tick step runs on a stack of its own with the
 * flat segments the show's code expects.
 */
        .globl  dos_int1c
dos_int1c:
        mov     %esp, %cs:tick_saved_esp
        mov     %ss, %cs:tick_saved_ss
        mov     %eax, %cs:tick_saved_eax
        mov     %cs, %ax
        mov     %ax, %ss
        mov     $dos_tick_stack_top, %esp
        mov     %cs:tick_saved_eax, %eax
        pushal
        push    %ds
        push    %es
        push    %fs
        push    %gs
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        cld
        calll   dos_tick_step
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popal
        lssl    %cs:tick_saved_esp, %esp
        iret

/* ---- services, called from C++ ------------------------------------------ */

/*
 * dos_int10, dos_int16, dos_int21 (DosRegisters* r, in EAX: the player
 * is compiled with -mregparm=3): the interrupt with the registers r holds,
 * which get what it leaves. Every other register is kept whole.
 */
        .macro  service name, vector
        .globl  \name
\name:
        pushal
        push    %ds
        push    %es
        mov     %eax, %ebx
        mov     %ebx, %cs:service_registers
        mov     0(%ebx), %eax
        mov     8(%ebx), %ecx
        mov     12(%ebx), %edx
        mov     16(%ebx), %esi
        mov     20(%ebx), %edi
        mov     24(%ebx), %ebp
        mov     30(%ebx), %es
        pushw   28(%ebx)
        mov     4(%ebx), %ebx
        pop     %ds
        int     $\vector
        jmp     service_return
        .endm

        service dos_int10, 0x10
        service dos_int16, 0x16
        service dos_int21, 0x21

service_return:
        pushf
        push    %ds
        push    %ebx
        mov     %cs, %bx
        mov     %bx, %ds
        mov     service_registers, %ebx
        mov     %eax, 0(%ebx)
        mov     %ecx, 8(%ebx)
        mov     %edx, 12(%ebx)
        mov     %esi, 16(%ebx)
        mov     %edi, 20(%ebx)
        mov     %ebp, 24(%ebx)
        mov     %es, 30(%ebx)
        pop     %eax
        mov     %eax, 4(%ebx)
        pop     %ax
        mov     %ax, 28(%ebx)
        pop     %ax
        mov     %ax, 32(%ebx)
        pop     %es
        pop     %ds
        popal
        retl

/*
 * dos_exit (code, in AL): every vector the start-up took goes back, then DOS ends
 * the program. DOS also puts 23h back from the PSP; it is done here so that
 * nothing depends on it.
 */
        .globl  dos_exit
dos_exit:
        mov     %al, %bl
        push    %bx
        lds     %cs:old_int0d, %dx
        mov     $0x250D, %ax
        int     $0x21
        lds     %cs:old_int23, %dx
        mov     $0x2523, %ax
        int     $0x21
        pop     %ax
        mov     $0x4C, %ah
        int     $0x21

/* ---- data kept in the image -------------------------------------------- */

        .section .data.dos_start, "aw"
        .balign 8
gdt:
        .quad   0
        /* Base 0, limit FFFFFh pages, present, writable data, B clear. */
        .word   0xFFFF, 0x0000
        .byte   0x00, 0x92, 0x8F, 0x00
gdt_pointer:
        .word   15
gdt_base:
        .long   gdt

        .balign 4
        .globl  dos_load_base, dos_memory_bytes, dos_moved_bytes
dos_load_base:
        .long   0
dos_memory_bytes:
        .long   0
dos_moved_bytes:
        .long   0
old_int0d:
        .long   0
old_int23:
        .long   0
dos_psp:
        .word   0

msg_cpu:
        .ascii  "This show needs a 386 or later processor; run it on a 386, 486 or newer PC.\r\n"
msg_cpu_end:
msg_v86:
        .ascii  "This show cannot run in virtual-8086 mode (EMM386, a Windows DOS box): "
        .ascii  "start DOS without EMM386 and run it again.\r\n"
msg_v86_end:
msg_vga:
        .ascii  "This show needs a VGA card, and none answers; run it on a PC with VGA.\r\n"
msg_vga_end:
msg_memory:
        .ascii  "Not enough free conventional memory: this show needs "
msg_memory_mid:
        .ascii  " KB; unload resident programs (or load them high) and run it again.\r\n"
msg_memory_end:
number:
        .ascii  "0000000000"
number_end:

        /* The stack DOS starts the player on, inside its image. */
        .balign 4
        .space  256
        .globl  dos_boot_stack_top
dos_boot_stack_top:

        .section .bss.dos_start, "aw", @nobits
        .balign 4
tick_saved_esp:
        .long   0
tick_saved_ss:
        .word   0
        .balign 4
tick_saved_eax:
        .long   0
service_registers:
        .long   0

        .section .note.GNU-stack, "", @progbits
