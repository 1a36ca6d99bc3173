// The LZSS encoder shared out over threads against the serial one, side by side in one process
// on the sample game's largest members: the opening animation (half the job's encoding) and a
// screen bitmap, each encoded serially and at 2, 4 and 8 threads (at most as many as the
// machine's cores) in turns, several repetitions. Every stream is checked to be the serial
// one. The figures are medians of the wall time (steady clock) and of the process's CPU time
// (all threads), with the speed-up over serial and the CPU spent over serial's.
// Usage: bench_lzss_threads [repetitions, default 9]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coding/lzss.h"
#include "coding/lzss_threads.h"
#include "stream/mem_stream.h"
#include "tests/support/archive_members.h"
#include "threads/threads.h"
#include "tools/shared/bytes.h"

namespace {
using Clock = std::chrono::steady_clock;

double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One encoding (threads 0: lzss_encode itself); its wall and CPU seconds, its stream in coded.
void encode(const Bytes& plain, uint32_t threads, double* wall, double* cpu, Bytes* coded) {
    Stream* in = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    mem_stream_reserve(out, uint32_t(plain.size() / 8 * 9 + 16));
    double c = cpu_now();
    Clock::time_point w = Clock::now();
    if (threads == 0)
        lzss_encode(in, out);
    else
        lzss_encode_threads(in, out, threads);
    *wall = std::chrono::duration<double>(Clock::now() - w).count();
    *cpu = cpu_now() - c;
    uint32_t n = 0;
    uint8_t* bytes = mem_stream_buffer(out, &n);
    coded->assign(bytes, bytes + n);
    stream_close(in);
    stream_close(out);
}
} // namespace

int main(int argc, char** argv) {
    int repetitions = argc > 1 ? std::atoi(argv[1]) : 9;
    if (repetitions < 1) repetitions = 1;
    std::vector<ArchiveMember> members;
    if (!read_archive_members(std::string(QM_SAMPLE_DIR) + "/original/orvex2.dat", 1, &members)) {
        std::fprintf(stderr, "bench_lzss_threads: cannot read the sample game's archive\n");
        return 1;
    }
    const uint32_t cores = threads_cores();
    std::vector<uint32_t> counts = {0};
    for (uint32_t t : {2u, 4u, 8u})
        if (t <= cores) counts.push_back(t);
    std::printf("LZSS encoding on threads against serial, %d repetitions in turns, medians; "
                "%u cores\n",
                repetitions, cores);
    std::printf("%-14s %10s %8s %10s %10s %9s %9s\n", "member", "bytes", "threads", "wall ms",
                "CPU ms", "speed-up", "CPU/ser.");
    for (const ArchiveMember& m : members) {
        if (m.name != "op_movie.ani" && m.name != "sys_menu.bmp" && m.name != "bgm_00.wav")
            continue;
        std::vector<std::vector<double>> walls(counts.size()), cpus(counts.size());
        Bytes serial, coded;
        for (int r = 0; r < repetitions; r++) {
            for (size_t i = 0; i < counts.size(); i++) {
                double wall = 0, cpu = 0;
                encode(m.bytes, counts[i], &wall, &cpu, i == 0 ? &serial : &coded);
                if (i > 0 && coded != serial) {
                    std::fprintf(stderr, "bench_lzss_threads: %s at %u threads differs\n",
                                 m.name.c_str(), counts[i]);
                    return 1;
                }
                walls[i].push_back(wall);
                cpus[i].push_back(cpu);
            }
        }
        for (size_t i = 0; i < counts.size(); i++) {
            double w = median(walls[i]), c = median(cpus[i]);
            std::printf("%-14s %10zu %8u %10.2f %10.2f %9.2f %9.2f\n", m.name.c_str(),
                        m.bytes.size(), counts[i] == 0 ? 1 : counts[i], w * 1e3, c * 1e3,
                        median(walls[0]) / w, c / median(cpus[0]));
        }
    }
    return 0;
}
