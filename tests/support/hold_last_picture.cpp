// Preloaded into the program (LD_PRELOAD) by window tests: the process
// stops (SIGSTOP) just before SDL destroys the window, so that a test can
// look at the last picture the window was given, and goes on when the test
// sends SIGCONT.
#include <dlfcn.h>
#include <signal.h>

struct SDL_Window;

extern "C" __attribute__((visibility("default"))) void SDL_DestroyWindow(SDL_Window* window) {
    // SDL itself is loaded by the window module, out of the global scope.
    using Destroy = void (*)(SDL_Window*);
    static const auto real = reinterpret_cast<Destroy>(
        dlsym(dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD), "SDL_DestroyWindow"));
    raise(SIGSTOP);
    if (real != nullptr) real(window);
}
