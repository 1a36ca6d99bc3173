// The patch job on a scratch copy of the sample game beside its floor, the work that no
// implementation of the job can skip, all by the project's own code in the same process:
// LZSS-encoding the 80 rebuilt members (on the job's threads, as the job does), LZSS-decoding
// their 80 sources, and reading and writing every byte of the files once. Job and floor are
// timed in turns, several repetitions; the figures are medians. Each part is timed twice: wall
// time (steady clock) and the CPU time of the process (CLOCK_PROCESS_CPUTIME_ID, user and
// system, all its threads), which another program on a loaded machine does not inflate the way
// it does wall time. QM_THREADS sets the threads. Peak memory is that of the first job run; the
// time of each pass is from one further run of the passes called one by one. The output
// checks and the payload's self-check are timed alone beside the job, on the same bytes the job
// checks, and given as a share of it.
// Usage: bench_job [repetitions, default 7]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/directory.h"
#include "coding/crc32.h"
#include "coding/lzss.h"
#include "coding/lzss_threads.h"
#include "patch/game_layout.h"
#include "patch/patch_job.h"
#include "patch/payload/payload.h"
#include "patch/payload_seal.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"
#include "threads/threads.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds used by the process so far.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall and CPU seconds of one part.
struct Timing {
    double wall;
    double cpu;
};

struct Timer {
    Clock::time_point wall;
    double cpu;
};

Timer timer_start() { return Timer{Clock::now(), cpu_now()}; }

Timing timer_stop(const Timer& t) { return Timing{seconds_since(t.wall), cpu_now() - t.cpu}; }

// Peak resident set so far, in MB.
double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

ProgressSink quiet_sink = progress_silent();

// The plain content of every table member of an archive (each read through the archive reader,
// which unscrambles and decodes it); seconds_out gets the time that took.
std::vector<std::string> table_members(const fs::path& archive_path, double* seconds_out) {
    auto start = Clock::now();
    std::vector<std::string> members;
    Stream* file = file_stream_open(archive_path.string().c_str(), "rb");
    Directory* dir = file != nullptr ? archive_open(file, GAME_ARCHIVE_VARIANT) : nullptr;
    for (uint32_t row = 0; dir != nullptr && row < archive_patch_count; ++row) {
        Stream* member = dir_open(dir, archive_patches[row].name, DIR_READ);
        if (member == nullptr) continue;
        int32_t size = stream_seek(member, 0, 2) == 0 ? stream_tell(member) : 0;
        stream_seek(member, 0, 0);
        std::string content(size > 0 ? static_cast<size_t>(size) : 0, '\0');
        content.resize(
            stream_read(content.data(), 1, static_cast<uint32_t>(content.size()), member));
        stream_close(member);
        members.push_back(std::move(content));
    }
    dir_close(dir);
    stream_close(file);
    *seconds_out = seconds_since(start);
    return members;
}

// LZSS-encodes each member into memory on the job's threads, as the archive writer must;
// returns the time taken.
Timing encode_members(const std::vector<std::string>& members, uint64_t* encoded_bytes) {
    Timer start = timer_start();
    *encoded_bytes = 0;
    for (const std::string& content : members) {
        Stream* in =
            mem_stream_open(content.data(), static_cast<uint32_t>(content.size()), MEM_READ);
        Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
        if (in != nullptr && out != nullptr) {
            lzss_encode_threads(in, out, threads_count());
            uint32_t size = 0;
            mem_stream_buffer(out, &size);
            *encoded_bytes += size;
        }
        stream_close(in);
        stream_close(out);
    }
    return timer_stop(start);
}

// The LZSS streams of the members, made once, untimed: what the decoder is timed on.
std::vector<std::string> encoded_members(const std::vector<std::string>& members) {
    std::vector<std::string> out;
    for (const std::string& content : members) {
        Stream* in =
            mem_stream_open(content.data(), static_cast<uint32_t>(content.size()), MEM_READ);
        Stream* coded = mem_stream_create(MEM_READ | MEM_WRITE);
        if (in != nullptr && coded != nullptr) lzss_encode(in, coded);
        uint32_t size = 0;
        uint8_t* data = coded != nullptr ? mem_stream_buffer(coded, &size) : nullptr;
        out.emplace_back(data != nullptr ? reinterpret_cast<const char*>(data) : "", size);
        stream_close(in);
        stream_close(coded);
    }
    return out;
}

// LZSS-decodes each stream into a growing memory stream, as the archive reader does; returns the
// time taken.
Timing decode_members(const std::vector<std::string>& coded,
                      const std::vector<std::string>& plain) {
    Timer start = timer_start();
    for (size_t i = 0; i < coded.size(); ++i) {
        Stream* in =
            mem_stream_open(coded[i].data(), static_cast<uint32_t>(coded[i].size()), MEM_READ);
        Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
        if (in != nullptr && out != nullptr)
            lzss_decode(in, out, static_cast<uint32_t>(plain[i].size()));
        stream_close(in);
        stream_close(out);
    }
    return timer_stop(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Medians of the wall and of the CPU figures, each taken on its own.
Timing median(const std::vector<Timing>& runs) {
    std::vector<double> wall, cpu;
    for (const Timing& t : runs) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    return Timing{median(wall), median(cpu)};
}

// Reads every input once and writes every output's bytes once, through C files.
Timing read_and_write_once(const fs::path& translated, uint64_t* bytes_moved) {
    std::vector<const char*> inputs, outputs;
    for (const GameFile& file : GAME_FILES) {
        if (file.source) inputs.push_back(file.source);
        outputs.push_back(file.output);
    }
    std::vector<Bytes> contents(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i)
        whole_file_read((translated / outputs[i]).string().c_str(), UINT32_MAX, &contents[i]);
    fs::create_directories("io");
    *bytes_moved = 0;
    Timer start = timer_start();
    std::vector<char> buffer;
    for (const char* name : inputs) {
        FILE* file = fopen(name, "rb");
        if (file == nullptr) continue;
        fseek(file, 0, SEEK_END);
        buffer.resize(static_cast<size_t>(ftell(file)));
        fseek(file, 0, SEEK_SET);
        *bytes_moved += fread(buffer.data(), 1, buffer.size(), file);
        fclose(file);
    }
    for (size_t i = 0; i < contents.size(); ++i) {
        FILE* file = fopen((fs::path("io") / outputs[i]).string().c_str(), "wb");
        if (file == nullptr) continue;
        *bytes_moved += fwrite(contents[i].data(), 1, contents[i].size(), file);
        fclose(file);
    }
    return timer_stop(start);
}

// A file's bytes as a string, empty when it cannot be read.
std::string whole(const fs::path& path) {
    Bytes bytes;
    whole_file_read(path.string().c_str(), UINT32_MAX, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The bytes the job's output checks run over, read once, untimed: the rebuilt executables, the
// rebuilt members' content, the copied members' stored bytes and the font.
std::vector<std::string> checked_bytes(const fs::path& sample) {
    std::vector<std::string> pieces;
    for (const char* name : {"tuner_e.exe", "orvex2e.exe", "Varnisk.ttf"})
        pieces.push_back(whole(sample / "translated" / name));
    double ignored = 0;
    for (std::string& member : table_members(sample / "translated" / "orvex2e.dat", &ignored))
        pieces.push_back(std::move(member));
    std::string archive = whole(sample / "original" / "orvex2.dat");
    Stream* file = file_stream_open((sample / "original" / "orvex2.dat").string().c_str(), "rb");
    Directory* dir = file != nullptr ? archive_open(file, GAME_ARCHIVE_VARIANT) : nullptr;
    uint32_t count = 0;
    const ArchiveEntry* entries = archive_entries(dir, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const ArchiveEntry& entry = entries[i];
        if (entry.name == nullptr) continue;
        bool rebuilt = false;
        for (uint32_t row = 0; row < archive_patch_count; ++row)
            rebuilt = rebuilt || std::strcmp(archive_patches[row].name, entry.name) == 0;
        if (!rebuilt) pieces.push_back(archive.substr(entry.offset, entry.stored_size));
    }
    dir_close(dir);
    stream_close(file);
    return pieces;
}

// The output checks of one run, alone: one CRC-32 over each piece, as the job makes them.
Timing time_checks(const std::vector<std::string>& pieces, uint32_t* sum) {
    Timer start = timer_start();
    for (const std::string& piece : pieces)
        *sum ^= crc32_update(0, piece.data(), piece.size());
    return timer_stop(start);
}

// The payload's self-check of one run, alone.
Timing time_self_check(bool* intact) {
    Timer start = timer_start();
    *intact = payload_intact();
    return timer_stop(start);
}

} // namespace

int main(int argc, char** argv) {
    threads_set_from_environment();
    int reps = argc > 1 ? std::atoi(argv[1]) : 7;
    if (reps < 1) {
        fprintf(stderr, "usage: bench_job [repetitions]\n");
        return 2;
    }
    fs::path sample = QM_SAMPLE_DIR;
    std::string scratch_template = (fs::temp_directory_path() / "qm_bench_job.XXXXXX").string();
    if (mkdtemp(scratch_template.data()) == nullptr) {
        fprintf(stderr, "bench_job: no scratch folder\n");
        return 1;
    }
    fs::path scratch = scratch_template;
    for (const auto& entry : fs::directory_iterator(sample / "original"))
        fs::copy_file(entry.path(), scratch / entry.path().filename());
    fs::path previous = fs::current_path();
    fs::current_path(scratch);

    double rss_before = peak_rss_mb();
    Stream* first_log = mem_stream_create(MEM_READ | MEM_WRITE);
    int result = run_patch_job(first_log, "Oops: %s\n", &quiet_sink);
    stream_close(first_log);
    if (result != 0) {
        fprintf(stderr, "bench_job: the job failed on the sample game\n");
        return 1;
    }
    double rss_job = peak_rss_mb();

    double read_source = 0, read_target = 0;
    std::vector<std::string> sources =
        table_members(sample / "original" / PATCH_ARCHIVE_SOURCE, &read_source);
    std::vector<std::string> members =
        table_members(sample / "translated" / PATCH_ARCHIVE_DESTINATION, &read_target);
    std::vector<std::string> coded_sources = encoded_members(sources);
    uint64_t plain_bytes = 0, source_bytes = 0, coded_source_bytes = 0;
    for (const std::string& content : members)
        plain_bytes += content.size();
    for (size_t i = 0; i < sources.size(); ++i) {
        source_bytes += sources[i].size();
        coded_source_bytes += coded_sources[i].size();
    }
    std::vector<std::string> checked = checked_bytes(sample);
    uint64_t checked_size = 0;
    for (const std::string& piece : checked)
        checked_size += piece.size();
    uint32_t crc_sum = 0;
    bool intact = true;
    uint64_t encoded_bytes = 0, moved = 0;
    std::vector<Timing> job_runs, encode_runs, decode_runs, io_runs, ratio_runs, check_runs,
        seal_runs, check_ratio_runs, seal_ratio_runs;
    for (int r = 0; r < reps; ++r) {
        Stream* log = mem_stream_create(MEM_READ | MEM_WRITE);
        Timer start = timer_start();
        run_patch_job(log, "Oops: %s\n", &quiet_sink);
        Timing job = timer_stop(start);
        stream_close(log);
        Timing encode = encode_members(members, &encoded_bytes);
        Timing decode = decode_members(coded_sources, sources);
        Timing io = read_and_write_once(sample / "translated", &moved);
        Timing checks = time_checks(checked, &crc_sum);
        Timing seal = time_self_check(&intact);
        check_runs.push_back(checks);
        seal_runs.push_back(seal);
        check_ratio_runs.push_back(Timing{checks.wall / job.wall, checks.cpu / job.cpu});
        seal_ratio_runs.push_back(Timing{seal.wall / job.wall, seal.cpu / job.cpu});
        job_runs.push_back(job);
        encode_runs.push_back(encode);
        decode_runs.push_back(decode);
        io_runs.push_back(io);
        // The ratio of each repetition on its own: a job and a floor run back to back.
        ratio_runs.push_back(Timing{job.wall / (encode.wall + decode.wall + io.wall),
                                    job.cpu / (encode.cpu + decode.cpu + io.cpu)});
    }
    Timing job = median(job_runs), encode = median(encode_runs), decode = median(decode_runs),
           io = median(io_runs), ratio = median(ratio_runs);
    Timing floor = {encode.wall + decode.wall + io.wall, encode.cpu + decode.cpu + io.cpu};

    // The passes one by one, called directly, on the same folder.
    Stream* log = mem_stream_create(MEM_READ | MEM_WRITE);
    Timer start = timer_start();
    patch_external_files(log, &quiet_sink);
    Timing external = timer_stop(start);
    start = timer_start();
    patch_archive(log, &quiet_sink);
    Timing archive = timer_stop(start);
    start = timer_start();
    extract_embedded_files(log, &quiet_sink);
    Timing extract = timer_stop(start);
    stream_close(log);

    printf("patch job on the sample game (%s); medians of %d repetitions, job and floor in turns\n",
           scratch.string().c_str(), reps);
    printf("  %u threads (QM_THREADS), %u cores; wall: steady clock; CPU: CLOCK_PROCESS_CPUTIME_ID"
           " (user + system, all threads)\n",
           threads_count(), threads_cores());
    printf("                                                      wall        CPU\n");
    printf("  job                                             %8.4f s  %8.4f s\n", job.wall,
           job.cpu);
    printf("    external files pass (one run)                 %8.4f s  %8.4f s\n", external.wall,
           external.cpu);
    printf("    archive pass (one run)                        %8.4f s  %8.4f s\n", archive.wall,
           archive.cpu);
    printf("    extraction pass (one run)                     %8.4f s  %8.4f s\n", extract.wall,
           extract.cpu);
    printf("  floor (sum of the medians below)                %8.4f s  %8.4f s\n", floor.wall,
           floor.cpu);
    printf("    LZSS encode, %zu members, %5.1f MB -> %4.1f MB %8.4f s  %8.4f s\n", members.size(),
           plain_bytes / 1e6, encoded_bytes / 1e6, encode.wall, encode.cpu);
    printf("    LZSS decode, %zu sources, %5.1f MB -> %4.1f MB %8.4f s  %8.4f s\n", sources.size(),
           coded_source_bytes / 1e6, source_bytes / 1e6, decode.wall, decode.cpu);
    printf("    read and write once, %5.1f MB                 %8.4f s  %8.4f s\n", moved / 1e6,
           io.wall, io.cpu);
    printf("  job / floor, of the medians                     %8.2fx  %8.2fx  (goal 1.10x)\n",
           job.wall / floor.wall, job.cpu / floor.cpu);
    printf("  job / floor, median of the repetitions' ratios  %8.2fx  %8.2fx\n", ratio.wall,
           ratio.cpu);
    Timing checks = median(check_runs), seal = median(seal_runs);
    Timing check_ratio = median(check_ratio_runs), seal_ratio = median(seal_ratio_runs);
    printf("  output checks alone: CRC-32 of %zu pieces, %5.1f MB %8.4f s  %8.4f s\n",
           checked.size(), checked_size / 1e6, checks.wall, checks.cpu);
    printf("  payload self-check alone (%s)             %8.4f s  %8.4f s\n",
           intact ? "intact " : "DAMAGED", seal.wall, seal.cpu);
    printf("  checks / job, median of the ratios              %7.2f %%  %7.2f %%  (goal 5 %%)\n",
           100 * check_ratio.wall, 100 * check_ratio.cpu);
    printf("  self-check / job, median of the ratios          %7.2f %%  %7.2f %%  (goal 1 %%)\n",
           100 * seal_ratio.wall, 100 * seal_ratio.cpu);
    printf("  (the CRC-32s folded, so that none is left out: %08X)\n", crc_sum);
    printf("  peak resident set        %8.1f MB  (%.1f MB before the job; goal 80 MB)\n", rss_job,
           rss_before);

    fs::current_path(previous);
    fs::remove_all(scratch);
    return 0;
}
