// Running the built program the way a board does, on files the test writes itself.
#pragma once

#include <string>
#include <vector>

// A fresh directory, removed with everything in it at the end of the test.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return root + "/" + name; }
    std::string root;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

struct RunOptions {
    std::vector<std::string> environment = {"TZ=UTC0", "LC_ALL=C"};
    long long file_size_limit = -1;   // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored; -1: none
    std::string standard_output;      // a file to send it to instead of capturing; "-" closes it
    bool close_standard_error = false;
};

struct RunResult {
    int exit_code = -1;               // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the program with these arguments after its name.
RunResult run_velor(const std::vector<std::string>& arguments, const RunOptions& options = {});
// Starts it without waiting, with standard output and error on the null device.
int start_velor(const std::vector<std::string>& arguments);
int wait_for_exit(int process);

// What every run prints first, with the separator as raw PC code-page bytes.
std::string banner();
std::string separator(std::size_t width);
// The ten detail lines of the default test caller.
std::string default_caller_lines();
// The call-history entry of the default test caller, byte by byte.
std::string default_entry();
