// A folder of this test run's own under the temporary directory, made on first use, so that
// runs from several build trees at once never share files; removed when the run ends.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

inline const std::filesystem::path& scratch_dir() {
    struct ScratchDir {
        std::filesystem::path path;
        ScratchDir() {
            std::random_device device;
            std::mt19937_64 random(
                device() ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
            std::error_code error;
            do {
                path = std::filesystem::temp_directory_path(error) /
                       ("qm-tests-" + std::to_string(random()));
            } while (!std::filesystem::create_directory(path, error) && !error);
        }
        ~ScratchDir() {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    };
    static ScratchDir dir;
    return dir.path;
}
