// The patch job on a scratch copy of the sample game beside its floor, the work that no
// implementation of the job can skip, all by the project's own code in the same process:
// LZSS-encoding the 80 rebuilt members, LZSS-decoding their 80 sources, and reading and writing
// every byte of the files once. Job and floor are timed in turns, several repetitions; the
// figures are medians. Peak memory is that of the first job run; the time of each pass is from
// one further run of the passes called one by one.
// Usage: bench_job [repetitions, default 7]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/directory.h"
#include "coding/lzss.h"
#include "patch/patch_job.h"
#include "patch/payload/payload.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"

namespace fs = std::filesystem;

namespace {
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The plain content of every table member of an archive (each read through the archive reader,
// which unscrambles and decodes it); seconds_out gets the time that took.
std::vector<std::string> table_members(const fs::path& archive_path, double* seconds_out) {
    auto start = Clock::now();
    std::vector<std::string> members;
    Stream* file = file_stream_open(archive_path.string().c_str(), "rb");
    Directory* dir = file != nullptr ? archive_open(file, 1) : nullptr;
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

// LZSS-encodes each member into memory, as the archive writer must; returns the seconds.
double encode_members(const std::vector<std::string>& members, uint64_t* encoded_bytes) {
    auto start = Clock::now();
    *encoded_bytes = 0;
    for (const std::string& content : members) {
        Stream* in =
            mem_stream_open(content.data(), static_cast<uint32_t>(content.size()), MEM_READ);
        Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
        if (in != nullptr && out != nullptr) {
            lzss_encode(in, out);
            uint32_t size = 0;
            mem_stream_buffer(out, &size);
            *encoded_bytes += size;
        }
        stream_close(in);
        stream_close(out);
    }
    return seconds_since(start);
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
// seconds.
double decode_members(const std::vector<std::string>& coded,
                      const std::vector<std::string>& plain) {
    auto start = Clock::now();
    for (size_t i = 0; i < coded.size(); ++i) {
        Stream* in =
            mem_stream_open(coded[i].data(), static_cast<uint32_t>(coded[i].size()), MEM_READ);
        Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
        if (in != nullptr && out != nullptr)
            lzss_decode(in, out, static_cast<uint32_t>(plain[i].size()));
        stream_close(in);
        stream_close(out);
    }
    return seconds_since(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Reads every input once and writes every output's bytes once, through C files.
double read_and_write_once(const fs::path& translated, uint64_t* bytes_moved) {
    const char* inputs[] = {"tuner.exe", "orvex2.exe", "orvex2.dat"};
    const char* outputs[] = {"tuner_e.exe", "orvex2e.exe", "orvex2e.dat", "Varnisk.ttf"};
    std::vector<std::string> contents;
    for (const char* name : outputs)
        contents.push_back(read_whole(translated / name));
    fs::create_directories("io");
    *bytes_moved = 0;
    auto start = Clock::now();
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
    return seconds_since(start);
}

} // namespace

int main(int argc, char** argv) {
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
    std::vector<double> jobs, encodes, decodes, ios;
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
        table_members(sample / "original" / "orvex2.dat", &read_source);
    std::vector<std::string> members =
        table_members(sample / "translated" / "orvex2e.dat", &read_target);
    std::vector<std::string> coded_sources = encoded_members(sources);
    uint64_t plain_bytes = 0, source_bytes = 0, coded_source_bytes = 0;
    for (const std::string& content : members)
        plain_bytes += content.size();
    for (size_t i = 0; i < sources.size(); ++i) {
        source_bytes += sources[i].size();
        coded_source_bytes += coded_sources[i].size();
    }
    uint64_t encoded_bytes = 0, moved = 0;
    for (int r = 0; r < reps; ++r) {
        Stream* log = mem_stream_create(MEM_READ | MEM_WRITE);
        auto start = Clock::now();
        run_patch_job(log, "Oops: %s\n", &quiet_sink);
        jobs.push_back(seconds_since(start));
        stream_close(log);
        encodes.push_back(encode_members(members, &encoded_bytes));
        decodes.push_back(decode_members(coded_sources, sources));
        ios.push_back(read_and_write_once(sample / "translated", &moved));
    }
    double job = median(jobs), encode = median(encodes), decode = median(decodes), io = median(ios);
    double floor = encode + decode + io;

    // The passes one by one, called directly, on the same folder.
    Stream* log = mem_stream_create(MEM_READ | MEM_WRITE);
    auto start = Clock::now();
    patch_external_files(log, &quiet_sink);
    double external = seconds_since(start);
    start = Clock::now();
    patch_archive(log, &quiet_sink);
    double archive = seconds_since(start);
    start = Clock::now();
    extract_embedded_files(log, &quiet_sink);
    double extract = seconds_since(start);
    stream_close(log);

    printf("patch job on the sample game (%s); medians of %d repetitions, job and floor in turns\n",
           scratch.string().c_str(), reps);
    printf("  job wall time            %8.4f s\n", job);
    printf("    external files pass    %8.4f s  (one run)\n", external);
    printf("    archive pass           %8.4f s  (one run)\n", archive);
    printf("    extraction pass        %8.4f s  (one run)\n", extract);
    printf("  floor                    %8.4f s\n", floor);
    printf("    LZSS encode, %zu members, %.1f MB -> %.1f MB  %8.4f s\n", members.size(),
           plain_bytes / 1e6, encoded_bytes / 1e6, encode);
    printf("    LZSS decode, %zu sources, %.1f MB -> %.1f MB  %8.4f s\n", sources.size(),
           coded_source_bytes / 1e6, source_bytes / 1e6, decode);
    printf("    read and write once, %.1f MB         %8.4f s\n", moved / 1e6, io);
    printf("  job / floor              %8.2fx  (goal 1.10x)\n", job / floor);
    printf("  peak resident set        %8.1f MB  (%.1f MB before the job; goal 80 MB)\n", rss_job,
           rss_before);

    fs::current_path(previous);
    fs::remove_all(scratch);
    return 0;
}
