// The thread count of the programs that measure, from QM_THREADS.
#include <cstdlib>

#include "threads/threads.h"

void threads_set_from_environment() {
    const char* text = std::getenv("QM_THREADS");
    if (text == nullptr || *text == '\0') return;
    char* end = nullptr;
    unsigned long count = std::strtoul(text, &end, 10);
    if (*end != '\0') return;
    threads_set_count(count > THREADS_MAX ? THREADS_MAX : static_cast<uint32_t>(count));
}
