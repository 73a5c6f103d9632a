# Compiler flags shared by every target of the build.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(WIN32)
  # SSE2 is the floor of the 32-bit build (the i686 default is x87). Hosts may call us with a
  # stack aligned to 4 bytes only, so realign where the code needs more.
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
  # No runtime DLLs of the toolchain: libgcc, libstdc++ and winpthread go in statically.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Each function and object in a section of its own, so that the linker keeps only what is
  # reached: most of the static runtime is not.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
endif()

if(POLFLIP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer: the native-tsan preset builds only the library and the suites about threads.
option(POLFLIP_TSAN "Build with ThreadSanitizer" OFF)
if(POLFLIP_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Library code keeps its symbols to itself: natively, every target of a folder that calls this
# (and of the folders below it) is compiled with hidden visibility, so that only the names
# declared for export (polflip/native.h's stand-ins, a plug-in format's descriptor function)
# or a shared library's own sources leave it. The Windows DLL exports its .def names alone.
macro(polflip_hidden_symbols)
  if(NOT WIN32)
    set(CMAKE_CXX_VISIBILITY_PRESET hidden)
  endif()
endmacro()
