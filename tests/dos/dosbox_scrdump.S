// SCRDUMP.COM: writes the 80x25 text screen and its command line to
// SCREEN.BIN in the current folder, for a test that runs it in DOSBox after
// another program. The file is the 4,000 bytes at B800:0000 (character and
// attribute, row 0 first), then the command line's text without the blanks
// before it (the batch file passes the exit code it read from ERRORLEVEL).
// Exit code 0, or 1 when the file cannot be written.
  .code16
  .text
  .globl _start
_start:
  mov $0x3c, %ah          // create the file, no attributes
  xor %cx, %cx
  mov $name, %dx
  int $0x21
  jc fail
  mov %ax, %bx            // the handle, for every write
  push %ds
  mov $0xb800, %ax
  mov %ax, %ds
  xor %dx, %dx
  mov $4000, %cx
  mov $0x40, %ah          // write CX bytes from DS:DX
  int $0x21
  pop %ds
  jc fail
  mov $0x81, %dx          // the command line, its length at PSP:0080h
  xor %ch, %ch
  mov 0x80, %cl
skip_blank:
  jcxz write_line
  mov %dx, %si
  cmpb $' ', (%si)
  jne write_line
  inc %dx
  dec %cx
  jmp skip_blank
write_line:
  mov $0x40, %ah
  int $0x21
  jc fail
  mov $0x3e, %ah          // close
  int $0x21
  jc fail
  mov $0x4c00, %ax
  int $0x21
fail:
  mov $0x4c01, %ax
  int $0x21
name:
  .asciz "SCREEN.BIN"
