// The patch job on a scratch copy of the sample game: wall time, peak memory and the time of
// each pass, beside the work no implementation can skip, measured in the same run: encoding
// the rebuilt members with LZSS, and reading and writing every byte once.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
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
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void quiet_status(ProgressSink*, const char*) {}
void quiet_begin(ProgressSink*, uint32_t) {}
void quiet_advance(ProgressSink*, uint32_t) {}
ProgressSink quiet_sink = {
    .status = quiet_status, .begin = quiet_begin, .advance = quiet_advance, .context = nullptr};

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
        if (member == nullptr)
            continue;
        int32_t size = stream_seek(member, 0, 2) == 0 ? stream_tell(member) : 0;
        stream_seek(member, 0, 0);
        std::string content(size > 0 ? static_cast<size_t>(size) : 0, '\0');
        content.resize(stream_read(content.data(), 1, static_cast<uint32_t>(content.size()), member));
        stream_close(member);
        members.push_back(std::move(content));
    }
    if (dir != nullptr)
        dir_close(dir);
    if (file != nullptr)
        stream_close(file);
    *seconds_out = seconds_since(start);
    return members;
}

// LZSS-encodes each member into memory, as the archive writer must; returns the seconds.
double encode_members(const std::vector<std::string>& members, uint64_t* encoded_bytes) {
    auto start = Clock::now();
    *encoded_bytes = 0;
    for (const std::string& content : members) {
        Stream* in = mem_stream_open(content.data(), static_cast<uint32_t>(content.size()),
                                     MEM_READ);
        Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
        if (in != nullptr && out != nullptr) {
            lzss_encode(in, out);
            uint32_t size = 0;
            mem_stream_buffer(out, &size);
            *encoded_bytes += size;
        }
        if (in != nullptr)
            stream_close(in);
        if (out != nullptr)
            stream_close(out);
    }
    return seconds_since(start);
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
        if (file == nullptr)
            continue;
        fseek(file, 0, SEEK_END);
        buffer.resize(static_cast<size_t>(ftell(file)));
        fseek(file, 0, SEEK_SET);
        *bytes_moved += fread(buffer.data(), 1, buffer.size(), file);
        fclose(file);
    }
    for (size_t i = 0; i < contents.size(); ++i) {
        FILE* file = fopen((fs::path("io") / outputs[i]).string().c_str(), "wb");
        if (file == nullptr)
            continue;
        *bytes_moved += fwrite(contents[i].data(), 1, contents[i].size(), file);
        fclose(file);
    }
    return seconds_since(start);
}

} // namespace

int main() {
    fs::path sample = QM_SAMPLE_DIR;
    fs::path scratch = fs::temp_directory_path() / "qm_bench_job";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    for (const auto& entry : fs::directory_iterator(sample / "original"))
        fs::copy_file(entry.path(), scratch / entry.path().filename());
    fs::path previous = fs::current_path();
    fs::current_path(scratch);

    Stream* log = mem_stream_create(MEM_READ | MEM_WRITE);
    double rss_before = peak_rss_mb();
    auto start = Clock::now();
    int result = run_patch_job(log, "Oops: %s\n", &quiet_sink);
    double job = seconds_since(start);
    double rss_job = peak_rss_mb();
    stream_close(log);
    if (result != 0) {
        fprintf(stderr, "bench_job: the job failed on the sample game\n");
        return 1;
    }

    // The passes one by one, called directly, on the same folder.
    log = mem_stream_create(MEM_READ | MEM_WRITE);
    start = Clock::now();
    patch_external_files(log, &quiet_sink);
    double external = seconds_since(start);
    start = Clock::now();
    patch_archive(log, &quiet_sink);
    double archive = seconds_since(start);
    start = Clock::now();
    extract_embedded_files(log, &quiet_sink);
    double extract = seconds_since(start);
    stream_close(log);

    double read_source = 0, read_target = 0;
    std::vector<std::string> sources = table_members(sample / "original" / "orvex2.dat", &read_source);
    std::vector<std::string> members = table_members(sample / "translated" / "orvex2e.dat", &read_target);
    uint64_t plain_bytes = 0;
    for (const std::string& content : members)
        plain_bytes += content.size();
    uint64_t encoded_bytes = 0;
    double encode = encode_members(members, &encoded_bytes);
    uint64_t moved = 0;
    double io = read_and_write_once(sample / "translated", &moved);
    double floor = encode + io;

    printf("patch job on the sample game (%s)\n", scratch.string().c_str());
    printf("  job wall time            %8.4f s\n", job);
    printf("    external files pass    %8.4f s\n", external);
    printf("    archive pass           %8.4f s\n", archive);
    printf("    extraction pass        %8.4f s\n", extract);
    printf("  irreducible work         %8.4f s\n", floor);
    printf("    LZSS encode, %zu members, %.1f MB -> %.1f MB  %8.4f s\n", members.size(),
           plain_bytes / 1e6, encoded_bytes / 1e6, encode);
    printf("    read and write once, %.1f MB         %8.4f s\n", moved / 1e6, io);
    printf("  job / irreducible        %8.2fx  (goal 1.30x)\n", job / floor);
    printf("  reading the %zu source members (unscramble + LZSS decode)  %8.4f s\n",
           sources.size(), read_source);
    printf("  job / (irreducible + reading them)  %8.2fx\n", job / (floor + read_source));
    printf("  peak resident set        %8.1f MB  (%.1f MB before the job; goal 80 MB)\n", rss_job,
           rss_before);

    fs::current_path(previous);
    fs::remove_all(scratch);
    return 0;
}
