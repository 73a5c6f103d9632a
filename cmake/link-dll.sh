#!/bin/sh
# Link launcher for Polflip.dll: runs the link with the driver named first (the mingw-w64
# compiler of the win32 thread model) instead of the project's compiler. The DLL starts no
# threads and locks nothing, so it needs no winpthread; the project's compiler has the posix
# thread model because the test programs' threads (GoogleTest's std::mutex) do.
driver=$1
shift 2
exec "$driver" "$@"
