// The C library's fwrite, wrapped at link time in the job tests (-Wl,--wrap=fwrite): every call
// on one named file is counted, and a chosen call, or every call from it on, moves nothing and
// returns 0 while the file itself stays sound, so its close still succeeds. This is a runtime
// whose write fails on a transient error of a removable or network drive.
#pragma once
#include <cstdint>

namespace jobtest {

struct WriteFault {
    const char* name = nullptr; // the file whose writes are counted; null: every call passes
    uint32_t failing = 0;       // 1-based call on it that fails; 0 for none
    bool from_then_on = false;  // every later call fails too
    uint32_t calls = 0;         // calls on the file so far
};

extern WriteFault write_fault;

} // namespace jobtest
