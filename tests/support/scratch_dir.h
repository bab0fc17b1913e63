// A fresh directory for one test's files, removed with everything in it at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

// Creates a uniquely named directory under the system's temporary path when constructed and
// deletes the whole tree when destroyed, so it must outlive every use of its paths.
struct ScratchDir {
    ScratchDir()
    {
        static std::atomic<unsigned> made{0};
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (;;) {
            const std::filesystem::path candidate =
                base / ("velor-test-" + std::to_string(tick) + "-" + std::to_string(made++));
            // False means the directory already exists, so the loop tries the next counter value;
            // other failures throw.
            if (std::filesystem::create_directory(candidate)) {
                root = candidate.string();
                return;
            }
        }
    }
    ~ScratchDir()
    {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return root + "/" + name; }
    std::string root;
};
