// Loaded into the program before its libraries (LD_PRELOAD): no thread can be started,
// as on a host out of threads or memory, where creating a thread fails with EAGAIN.
#include <cerrno>

extern "C" __attribute__((visibility("default"))) int pthread_create(void*, const void*, void* (*)(void*), void*) {
    return EAGAIN;
}
