/*
 * memcpy, memmove, memset, memcmp and memchr for the DOS player. The
 * compiler calls them for every block move (its own string instructions
 * would use 16-bit SI and DI and wrap at 64 KiB); these use ESI and EDI
 * (addr32), so they reach the data above the player's segment. The player
 * is compiled with -mregparm=3: the arguments come in EAX, EDX and ECX, in
 * that order, and ESI, EDI, EBX and EBP are kept. The direction flag is
 * clear on entry and on return.
 */
        .code16
        .text

        .globl  memcpy
memcpy:
        push    %esi
        push    %edi
        mov     %eax, %edi
        mov     %edx, %esi
forward:
        mov     %ecx, %edx
        shr     $2, %ecx
        addr32 rep movsl
        mov     %edx, %ecx
        and     $3, %ecx
        addr32 rep movsb
        pop     %edi
        pop     %esi
        retl

        .globl  memmove
memmove:
        push    %esi
        push    %edi
        mov     %eax, %edi
        mov     %edx, %esi
        /* Downwards only when the target starts inside its own source. */
        sub     %edx, %eax
        cmp     %ecx, %eax
        mov     %edi, %eax
        jae     forward
        lea     -1(%esi,%ecx), %esi
        lea     -1(%edi,%ecx), %edi
        std
        addr32 rep movsb
        cld
        pop     %edi
        pop     %esi
        retl

        .globl  memset
memset:
        push    %edi
        mov     %eax, %edi
        movzbl  %dl, %eax
        imul    $0x01010101, %eax, %eax
        mov     %ecx, %edx
        shr     $2, %ecx
        addr32 rep stosl
        mov     %edx, %ecx
        and     $3, %ecx
        addr32 rep stosb
        mov     %edi, %eax
        sub     %edx, %eax
        pop     %edi
        retl

        .globl  memcmp
memcmp:
        push    %esi
        push    %edi
        mov     %eax, %esi
        mov     %edx, %edi
        xor     %eax, %eax
        jecxz   1f
        addr32 repe cmpsb
        je      1f
        movzbl  -1(%esi), %eax
        movzbl  -1(%edi), %edx
        sub     %edx, %eax
1:      pop     %edi
        pop     %esi
        retl

        .globl  memchr
memchr:
        push    %edi
        mov     %eax, %edi
        mov     %edx, %eax
        jecxz   2f
        addr32 repne scasb
        jne     2f
        lea     -1(%edi), %eax
        pop     %edi
        retl
2:      xor     %eax, %eax
        pop     %edi
        retl

        .section .note.GNU-stack, "", @progbits
