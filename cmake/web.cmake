# The web page's program: WebAssembly from clang, with no C library at all.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

# With wasm SIMD the renderer's fixed-point loops vectorise, about twice as fast in Chromium.
set(CMAKE_CXX_FLAGS_INIT "-O2 -msimd128 -mbulk-memory -fno-exceptions -fno-rtti -fno-threadsafe-statics")

set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Linked without the compile flags: given -O2, clang would run binaryen's wasm-opt on its own,
# and the page's build runs it once, with asyncify (src/platform/web).
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> --target=wasm32-wasi -nostdlib <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
