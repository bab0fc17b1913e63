// Process plumbing for the end-to-end tests.
#include "end_to_end/program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

ScratchDir::ScratchDir()
{
    char pattern[] = "/tmp/velor-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    root = pattern;
}

ScratchDir::~ScratchDir()
{
    const std::string command = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
    static_cast<void>(std::system(command.c_str()));
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool file_exists(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

namespace {

struct ArgumentVector {
    explicit ArgumentVector(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
        : words(arguments), entries(environment)
    {
        words.insert(words.begin(), PROGRAM_UNDER_TEST);
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        for (std::string& entry : entries) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
    }
    std::vector<std::string> words, entries;
    std::vector<char*> argv, envp;
};

void redirect(int number, const std::string& path)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, number);
    close(file);
}

} // namespace

RunResult run_velor(const std::vector<std::string>& arguments, const RunOptions& options)
{
    const ScratchDir capture;
    const std::string out_path = options.standard_output.empty() ? capture.path("out") : options.standard_output;
    const std::string err_path = capture.path("err");
    ArgumentVector vector(arguments, options.environment);

    const pid_t child = fork();
    if (child == 0) {
        if (options.standard_output == "-") {
            close(STDOUT_FILENO);
        } else {
            redirect(STDOUT_FILENO, out_path);
        }
        redirect(STDERR_FILENO, err_path);
        if (options.close_standard_error) {
            close(STDERR_FILENO);
        }
        if (options.file_size_limit >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(vector.argv[0], vector.argv.data(), vector.envp.data());
        _exit(127);
    }
    RunResult result;
    result.exit_code = wait_for_exit(child);
    if (options.standard_output.empty()) {
        result.out = read_file(out_path);
    }
    result.err = read_file(err_path);
    return result;
}

int start_velor(const std::vector<std::string>& arguments)
{
    ArgumentVector vector(arguments, RunOptions{}.environment);
    const pid_t child = fork();
    if (child == 0) {
        redirect(STDOUT_FILENO, "/dev/null");
        redirect(STDERR_FILENO, "/dev/null");
        execve(vector.argv[0], vector.argv.data(), vector.envp.data());
        _exit(127);
    }
    return child;
}

int wait_for_exit(int process)
{
    int status = 0;
    waitpid(process, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string banner() { return "\nVELOR/2 lastcaller converter v0.8, 9.12.97 by The VELOR project, 0:0/0\n"; }

std::string separator(std::size_t width) { return std::string(width, '\xC4') + "\n"; }

std::string default_caller_lines()
{
    return "Name..: Ann Example\n"
           "Alias.: Annie\n"
           "City..: Springfield\n"
           "Rate..: 28800\n"
           "Age...: 27\n"
           "Node..: 1\n"
           "Attr..: D-R-----\n"
           "Online: 12min (754s)\n"
           "Logon.: 09.12.97, 20:40 Uhr\n"
           "Logoff: 09.12.97, 20:52 Uhr\n";
}

std::string default_entry()
{
    const auto padded = [](const std::string& text, std::size_t size) {
        return text + std::string(size - text.size(), '\0');
    };
    return std::string("\x01\x00" "\x00\x01\x00" "\xA0\xAC\x8D\x34" "\xF2\x02\x00\x00" "\x01", 14) +
           padded("Ann Example", 36) + padded("Annie D-R-----", 36) + padded("Springfield", 26) +
           std::string("\x80\x70" "\x1B\x00\x00\x00", 6) + std::string(12, '\0') + "\x05" +
           std::string(182, '\0');
}
