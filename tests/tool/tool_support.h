// Runs the built icvconv as a user would: arguments, standard input from a
// file, standard output and error captured, exit status.
#ifndef TOOL_SUPPORT_H
#define TOOL_SUPPORT_H

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "icv_test_support.h"

namespace tool {

struct run_result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    long max_rss_kib = 0;
};

inline std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

inline bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// A fresh directory for one test's files, removed with its contents.
class scratch_dir {
  public:
    scratch_dir() {
        char tmpl[] = "/tmp/icvconv-test-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~scratch_dir() {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (std::system(cmd.c_str()) != 0) { /* leftovers in /tmp are harmless */
        }
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string put(const std::string &name, const std::string &data) const {
        write_file(file(name), data);
        return file(name);
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// As a stdout_path: standard output closed, as `>&-` leaves it.
inline const std::string closed_stream = "(closed)";

// Runs argv[0] with stdin from stdin_path ("" for /dev/null) and stdout
// captured, or appended to stdout_path when one is given.
inline run_result run(const std::vector<std::string> &argv, const std::string &stdin_path = "",
                      const std::string &stdout_path = "") {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
        if (in < 0) _exit(126);
        dup2(in, 0);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (stdout_path == closed_stream) {
            // Nothing of the harness's may stay open to take its number.
            close(1);
            for (int fd : {in, out[1], err[1]})
                if (fd > 2) close(fd);
        } else {
            int to = stdout_path.empty() ? out[1] : open(stdout_path.c_str(), O_WRONLY | O_APPEND);
            if (to < 0) _exit(126);
            dup2(to, 1);
        }
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    run_result r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.max_rss_kib = ru.ru_maxrss;
    return r;
}

}  // namespace tool

#endif
