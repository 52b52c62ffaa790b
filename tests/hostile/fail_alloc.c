/* Preloaded into the program (LD_PRELOAD): the FAIL_AT-th call of malloc,
 * calloc or realloc in the process fails with ENOMEM; every other goes to
 * the C library's allocator.  With ALLOCATIONS_TO=FILE the number of calls
 * made is written to FILE when the process exits normally, so that a test
 * knows how many points there are to fail. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* glibc's own entry points, as its manual suggests for a malloc in front. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* old, size_t size);

static unsigned long calls;
static long failAt = -1;

static int Fails(void) {
    if (failAt == -1) {
        const char* at = getenv("FAIL_AT");
        failAt = at != NULL ? atol(at) : 0;
    }
    return ++calls == (unsigned long)failAt;
}

__attribute__((destructor)) static void End(void) {
    const char* to = getenv("ALLOCATIONS_TO");
    if (to == NULL) return;
    const int fd = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    char text[32];
    const int n = snprintf(text, sizeof text, "%lu\n", calls);
    if (n > 0 && write(fd, text, (size_t)n) != n) {
        /* the count is lost: the test finds no file and says so */
    }
    close(fd);
}

void* malloc(size_t size) {
    if (Fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (Fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) {
    if (Fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(old, size);
}
