# LAUNCH.COM: runs MORVALE.COM from the current directory with its own INT 16h in front of the
# BIOS's, so that a test decides when the program sees its keystroke, and writes down what the
# program left behind.
#
#   LAUNCH count keys file    e.g. LAUNCH 5 x FRAME.BIN, or LAUNCH t91 x COUNT.BIN
#
# keys: the characters put into the BIOS keyboard buffer before the program starts.
# count: how many of the program's key tests (INT 16h AH = 01h) are answered "no keystroke";
#   with a leading t, the key tests are answered so until that many timer ticks (18.2 a second)
#   have passed since the first. The next key test writes to `file` the frame buffer (64,000
#   bytes) and the 256 DAC registers (768 bytes) and from then on the BIOS answers, finding the
#   keys waiting.
# When the program has ended, 7 more bytes go to the end of `file`: the number of key tests
# (32 bits), 1 if a keystroke is still waiting and 0 if not, and that keystroke's code (16 bits).
# LAUNCH's exit status is the program's.

    .code16
    .intel_syntax noprefix
    .text
    .globl start
start:
    cld
    mov sp, offset stack_top
    # Give back all memory beyond this program, so that DOS can load the other one.
    mov bx, offset stack_top + 15
    shr bx, 4
    mov ah, 0x4a
    int 0x21
    jc fail

    # The command tail: count, keys, file.
    mov si, 0x81
    call skip_spaces
    cmp byte ptr [si], 't'
    jne 1f
    inc byte ptr timed
    inc si
1:  xor eax, eax
2:  movzx ebx, byte ptr [si]
    sub bl, '0'
    cmp bl, 9
    ja 3f
    imul eax, eax, 10
    add eax, ebx
    inc si
    jmp 2b
3:  mov answers_left, eax
    call skip_spaces
4:  lodsb                       # each key: ASCII code, scan code 0
    cmp al, ' '
    jbe 5f
    mov cl, al
    xor ch, ch
    mov ah, 0x05
    int 0x16
    jmp 4b
5:  dec si
    call skip_spaces
    mov file_name, si
6:  lodsb
    cmp al, ' '
    ja 6b
    mov byte ptr [si - 1], 0

    # Our INT 16h in front of the BIOS's.
    mov ax, 0x3516
    int 0x21
    mov bios_key_offset, bx
    mov bios_key_segment, es
    mov ax, 0x2516
    mov dx, offset key_service
    int 0x21

    # Run the program. DOS may leave no register but CS:IP as it was.
    mov ax, cs
    mov exec_tail_segment, ax
    mov exec_fcb1_segment, ax
    mov exec_fcb2_segment, ax
    mov es, ax
    mov bx, offset exec_block
    mov dx, offset program
    mov cs:saved_sp, sp
    mov ax, 0x4b00
    int 0x21
    mov bx, cs
    mov ss, bx
    mov sp, cs:saved_sp
    mov ds, bx
    mov es, bx
    cld
    pushf
    mov ax, 0x2516              # the BIOS's INT 16h back
    push ds
    lds dx, dword ptr bios_key_offset
    int 0x21
    pop ds
    popf
    jc fail

    mov ah, 0x4d                # the program's exit status
    int 0x21
    mov status, al

    mov ah, 0x01                # a keystroke left waiting is taken, so that none lingers
    int 0x16
    jz 7f
    mov byte ptr report + 4, 1
    mov report + 5, ax
    xor ah, ah
    int 0x16
7:  mov eax, key_tests
    mov report, eax

    # The report after the frame, or alone when the program never got that far.
    mov dx, file_name
    mov ax, 0x3d01
    int 0x21
    jnc 8f
    mov ah, 0x3c
    xor cx, cx
    int 0x21
    jc fail
    jmp 9f
8:  mov bx, ax
    mov ax, 0x4202
    xor cx, cx
    xor dx, dx
    int 0x21
    mov ax, bx
9:  mov bx, ax
    mov ah, 0x40
    mov cx, 7
    mov dx, offset report
    int 0x21
    mov ah, 0x3e
    int 0x21
    mov ah, 0x4c
    mov al, status
    int 0x21

fail:
    mov ah, 0x40
    mov bx, 2
    mov cx, offset failed_end - failed
    mov dx, offset failed
    int 0x21
    mov ax, 0x4cff
    int 0x21

skip_spaces:
    cmp byte ptr [si], ' '
    jne 1f
    inc si
    jmp skip_spaces
1:  ret

# The INT 16h that the program calls. DS, ES and the stack are the program's; only CS is ours.
key_service:
    cmp ah, 0x01
    je 1f
    jmp dword ptr cs:bios_key_offset
1:  inc dword ptr cs:key_tests
    cmp byte ptr cs:passing, 0
    jne 4f
    cmp byte ptr cs:timed, 0
    je 2f
    push eax
    push ds
    xor ax, ax
    mov ds, ax
    mov eax, ds:[0x46c]         # the BIOS's timer tick count
    pop ds
    cmp byte ptr cs:started, 0
    jne 5f
    mov byte ptr cs:started, 1
    mov cs:first_tick, eax
5:  sub eax, cs:first_tick
    cmp eax, cs:answers_left
    pop eax
    jae 3f
    jmp 6f
2:  cmp dword ptr cs:answers_left, 0
    je 3f
    dec dword ptr cs:answers_left
6:  sti
    cmp ax, ax                  # ZF set: no keystroke waiting
    retf 2
3:  call save_screen
    mov byte ptr cs:passing, 1
4:  jmp dword ptr cs:bios_key_offset

save_screen:
    pushad
    push ds
    push es
    mov ax, cs
    mov ds, ax
    mov es, ax
    cld
    mov dx, 0x3c7               # the DAC, read from register 0 on
    xor al, al
    out dx, al
    mov dx, 0x3c9
    mov di, offset dac
    mov cx, 768
1:  in al, dx
    stosb
    loop 1b
    mov ah, 0x3c
    xor cx, cx
    mov dx, file_name
    int 0x21
    jc 2f
    mov bx, ax
    push ds
    mov ax, 0xa000
    mov ds, ax
    xor dx, dx
    mov cx, 64000
    mov ah, 0x40
    int 0x21
    pop ds
    mov ah, 0x40
    mov cx, 768
    mov dx, offset dac
    int 0x21
    mov ah, 0x3e
    int 0x21
2:  pop es
    pop ds
    popad
    ret

program:    .asciz "MORVALE.COM"
failed:     .ascii "LAUNCH: could not run MORVALE.COM\r\n"
failed_end:
empty_tail: .byte 0, 0x0d
    .balign 4
exec_block:
    .word 0                     # the environment: a copy of ours
    .word empty_tail
exec_tail_segment: .word 0
    .word 0x5c
exec_fcb1_segment: .word 0
    .word 0x6c
exec_fcb2_segment: .word 0
bios_key_offset:  .word 0
bios_key_segment: .word 0
answers_left: .long 0
first_tick:   .long 0
key_tests:    .long 0
report:       .long 0
              .byte 0
              .word 0
file_name:    .word 0
saved_sp:     .word 0
timed:        .byte 0
started:      .byte 0
passing:      .byte 0
status:       .byte 0
dac:          .space 768
    .balign 16
              .space 1024
stack_top:
