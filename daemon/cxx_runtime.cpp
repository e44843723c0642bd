// The program links the part of the C++ runtime it uses into itself. The
// runtime's default terminate handler prints the type of an uncaught
// exception, demangled, and so brings the whole demangler along: some 50 kB
// of code, which the kernel maps in with the pages around it. The daemon
// throws nothing that it does not catch; should that ever change, ending at
// once with SIGABRT (and a core) says as much as the message would.
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>

// The runtime's own variable for the handler in force before any
// std::set_terminate: defined here, the runtime's definition (and with it the
// verbose handler and the demangler) is not linked in.
namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = std::abort;
}

// The allocation functions, as the runtime defines them. The linker puts
// the runtime's archive behind every module, so its own definitions would
// sit behind the checker, on a page of their own that every pass that
// allocates maps in; defined here, they lie at the front with the run's code.
void *operator new(std::size_t size)
{
  for (;;) {
    if (void *block = std::malloc(size != 0 ? size : 1))
      return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr)
      throw std::bad_alloc();
    handler();
  }
}

void *operator new[](std::size_t size) { return ::operator new(size); }

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
