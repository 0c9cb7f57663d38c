// An allocator for the fault-injection build: with CUBE_TEST_FAIL_ALLOCATION
// set to N, allocation number N since process start and every one after it
// fail, as they would with the free store exhausted.
#include <cstdlib>
#include <new>

namespace {

long Limit() {
    static const long limit = [] {
        const char* text = std::getenv("CUBE_TEST_FAIL_ALLOCATION");
        return text ? std::atol(text) : 0L;
    }();
    return limit;
}

long g_count = 0;

}  // namespace

void* operator new(std::size_t size) {
    ++g_count;
    if (Limit() > 0 && g_count >= Limit()) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
