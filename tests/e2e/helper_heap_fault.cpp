// Loaded into s2slot by a test (LD_PRELOAD): a heap that gives out on every
// thread but the program's own. operator new throws std::bad_alloc there,
// and copy_file_range answers ENOSYS as on a file system that does not copy
// inside the kernel, so that a copy takes its buffer from the heap on the
// thread it runs on. The file that HELPER_HEAP_FAULT_MARK names is made at
// the first refusal, so that a test knows the fault came where it meant.

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace {

bool OnTheProgramsThread() { return syscall(SYS_gettid) == getpid(); }

void* Allocated(std::size_t size) {
    if (!OnTheProgramsThread()) {
        if (const char* mark = std::getenv("HELPER_HEAP_FAULT_MARK")) {
            const int made = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (made >= 0) close(made);
        }
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocated(size); }
void* operator new[](std::size_t size) { return Allocated(size); }

extern "C" ssize_t copy_file_range(int, off64_t*, int, off64_t*, size_t, unsigned int) {
    errno = ENOSYS;
    return -1;
}
