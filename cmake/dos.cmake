# The DOS program: real-mode code for any 386, with or without a coprocessor, made by the
# machine's own g++ (-m16) and linked by ld alone into the one segment of a .COM file.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)

# No C library, no start-up code and nothing that needs either: exceptions, RTTI, guarded
# statics, a stack protector, unwind tables, position independence. Small before fast: the
# whole program must fit in the 64 KB segment with its stack.
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -ffreestanding -nostdlib -fno-pie -fno-exceptions -fno-rtti \
-fno-stack-protector -fcf-protection=none -fno-asynchronous-unwind-tables -fno-threadsafe-statics -Os")

# There is nothing to link a test program against: the compiler checks stop at an object.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# ld itself, with the layout each program gives it (src/platform/dos/dos.ld), not g++'s start files.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> -m elf_i386 --no-warn-rwx-segments <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
