// The program links the part of the C++ runtime it uses into itself. The
// runtime's default terminate handler prints the type of an uncaught
// exception, demangled, and so brings the whole demangler along: some 50 kB
// of code, which the kernel maps in with the pages around it. The daemon
// throws nothing that it does not catch; should that ever change, ending at
// once with SIGABRT (and a core) says as much as the message would.
#include <cstdlib>
#include <exception>

// The runtime's own variable for the handler in force before any
// std::set_terminate: defined here, the runtime's definition (and with it the
// verbose handler and the demangler) is not linked in.
namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = std::abort;
}
