#include "support/run_zifron.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

PlayDirectory::PlayDirectory() {
    for (const auto& entry : fs::directory_iterator(ZIFRON_PLAY_DIR)) {
        if (entry.path().extension() == ".ico") fs::copy_file(entry.path(), Path() / entry.path().filename());
    }
}

std::string PlayDirectory::Read(const std::string& name) const { return ReadWholeFile(Path() / name); }

RunResult RunCaptured(std::vector<std::string> arguments, const fs::path& directory) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent holds a write end open, read never reports end of file and the loop below
    // would not finish.
    close(out[1]);
    close(err[1]);
    RunResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    // Both pipes are drained together: a child blocked on a full one would never close the other.
    while (open > 0) {
        poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult RunZifron(const fs::path& directory, const std::string& script, const std::vector<std::string>& arguments) {
    const fs::path scriptPath = directory / "script.txt";
    // The temporary stream closes at the end of this statement, so the script is written out
    // before the child starts.
    std::ofstream(scriptPath, std::ios::binary) << script;
    std::vector<std::string> args = {ZIFRON_BINARY, "--headless", "--script", scriptPath.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return RunCaptured(std::move(args), directory);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits one JSON object at its outermost commas, keeping values as raw text: {"a":1,"b":[2,3]}
// gives a as 1 and b as [2,3], since the inner comma is at depth 1. The text must start and end
// with the object's braces.
std::map<std::string, std::string> Members(const std::string& json) {
    std::map<std::string, std::string> members;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 1;
    for (std::size_t i = 1; i < json.size(); ++i) {
        const char c = json[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') quoted = true;
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || (c == '}' && depth > 0)) --depth;
        if ((c == ',' && depth == 0) || i + 1 == json.size()) {
            const std::string member = json.substr(start, i - start);
            const auto colon = member.find("\":");
            members[member.substr(1, colon - 1)] = member.substr(colon + 2);
            start = i + 1;
        }
    }
    return members;
}

}  // namespace testing_support
