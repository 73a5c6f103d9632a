// The static runtime's default terminate handler prints the pending exception's type,
// demangled, and so links the whole C++ demangler (about 37 KB) into Polflip.dll. No exception
// leaves an entry point, so std::terminate runs only on a bug; this one aborts, as the default
// does after its message. Defining it here keeps the runtime's own out of the link.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
