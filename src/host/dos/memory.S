/*
 * memcpy, memmove, memset, memcmp and memchr for the DOS player. The compiler
 * calls them for every block move (its own string instructions would use
 * 16-bit SI and DI and wrap at 64 KiB); these use ESI and EDI (addr32), so
 * they reach the data above the player's segment. Arguments are on the
 * stack behind a 32-bit return address; ESI, EDI, EBX and EBP are kept.
 * The direction flag is clear on entry and on return.
 */
        .code16
        .text

        .globl  memcpy
memcpy:
        push    %esi
        push    %edi
        mov     12(%esp), %edi
        mov     16(%esp), %esi
        mov     20(%esp), %ecx
forward:
        mov     12(%esp), %eax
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
        mov     12(%esp), %edi
        mov     16(%esp), %esi
        mov     20(%esp), %ecx
        /* Upwards over its own source only when the target starts inside it. */
        mov     %edi, %eax
        sub     %esi, %eax
        cmp     %ecx, %eax
        jae     forward
        lea     -1(%esi,%ecx), %esi
        lea     -1(%edi,%ecx), %edi
        std
        addr32 rep movsb
        cld
        mov     12(%esp), %eax
        pop     %edi
        pop     %esi
        retl

        .globl  memset
memset:
        push    %edi
        mov     8(%esp), %edi
        movzbl  12(%esp), %eax
        mov     16(%esp), %ecx
        imul    $0x01010101, %eax, %eax
        mov     %ecx, %edx
        shr     $2, %ecx
        addr32 rep stosl
        mov     %edx, %ecx
        and     $3, %ecx
        addr32 rep stosb
        mov     8(%esp), %eax
        pop     %edi
        retl

        .globl  memcmp
memcmp:
        push    %esi
        push    %edi
        mov     12(%esp), %esi
        mov     16(%esp), %edi
        mov     20(%esp), %ecx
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
        mov     8(%esp), %edi
        mov     12(%esp), %eax
        mov     16(%esp), %ecx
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
