// What the program does when the C++ runtime gives up (an exception from
// the standard library that nothing catches: the program itself is built
// without exceptions, so in practice a failed allocation): one line on
// standard error and an abort, as the runtime's own handler does.  Ours
// names the exception's type as the compiler spells it instead of
// demangling it: the runtime's handler pulls a whole demangler (some 45 KB)
// into every copy of the program for this one line.
#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>  // declares the handler
#include <typeinfo>

namespace {

void say(const char *text) {
  if (write(STDERR_FILENO, text, std::strlen(text)) < 0) return;
}

}  // namespace

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  static bool again = false;  // a second terminate while reporting the first
  if (!again) {
    again = true;
    if (const std::type_info *t = abi::__cxa_current_exception_type()) {
      say("terminate called after throwing an instance of ");
      say(t->name());
      say("\n");
    } else {
      say("terminate called without an active exception\n");
    }
  }
  std::abort();
}

}  // namespace __gnu_cxx
