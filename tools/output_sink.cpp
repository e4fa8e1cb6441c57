// The output file or standard output, and the terminal check on either.

#include "output_sink.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "icv_host.h"
#include "icvconv_common.h"

namespace icvconv {

namespace {

// The temporary file an interrupted run removes, and a target that the run
// made (named through a link to nothing yet). Plain buffers, since the
// signal handler may only read them; empty when there is none.
char pending_temp[PATH_MAX];
char pending_target[PATH_MAX];
dev_t pending_target_dev;
ino_t pending_target_ino;

// Whether sb is the target that the run made, still empty as it was made:
// another run may have put its own there since.
bool is_made_target(const struct stat &sb, dev_t dev, ino_t ino) {
    return sb.st_dev == dev && sb.st_ino == ino && sb.st_size == 0;
}

// Removes a target that the run made, if the name still holds that file.
// (lstat and unlink may be called from a signal handler.)
void remove_made_target(const char *path, dev_t dev, ino_t ino) {
    struct stat sb;
    if (path[0] && lstat(path, &sb) == 0 && is_made_target(sb, dev, ino)) unlink(path);
}

// The directory a name is in ("." for a bare name) and its last part.
struct path_parts {
    std::string dir, base;
};
path_parts split_path(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {path.substr(0, slash ? slash : 1), path.substr(slash + 1)};
}

// Removes a target made through the link name whose whole name could not
// be worked out (PATH_MAX or longer): by each link's own text, from that
// link's directory, as the kernel followed them (40 at most).
void remove_made_through_link(const std::string &link, const struct stat &made) {
    const path_parts parts = split_path(link);
    int dir_fd = ::open(parts.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string name = parts.base;
    for (int hop = 0; hop < 40 && dir_fd >= 0; ++hop) {
        char text[PATH_MAX];
        const ssize_t n = readlinkat(dir_fd, name.c_str(), text, sizeof text - 1);
        if (n <= 0) break;
        text[n] = '\0';
        struct stat sb;
        if (fstatat(dir_fd, text, &sb, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (!S_ISLNK(sb.st_mode)) {
            if (is_made_target(sb, made.st_dev, made.st_ino)) unlinkat(dir_fd, text, 0);
            break;
        }
        const char *last = std::strrchr(text, '/');
        if (last != nullptr) {
            const std::string next(text, last == text ? 1 : static_cast<size_t>(last - text));
            const int next_fd = openat(dir_fd, next.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(dir_fd);
            dir_fd = next_fd;
        }
        name = last != nullptr ? last + 1 : text;
    }
    if (dir_fd >= 0) ::close(dir_fd);
}

extern "C" void remove_temp_and_die(int sig) {
    if (pending_temp[0]) unlink(pending_temp);
    remove_made_target(pending_target, pending_target_dev, pending_target_ino);
    signal(sig, SIG_DFL);
    raise(sig);
}

void remove_on_signal(int sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sa.sa_handler = remove_temp_and_die;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Every signal sent to end a process. Not those of a crash: like SIGKILL,
// they leave the temporary file, and a sanitizer's report of them stays its
// own.
sigset_t termination_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO})
        sigaddset(&set, sig);
#ifdef SIGPWR
    sigaddset(&set, SIGPWR);
#endif
#ifdef SIGSTKFLT
    sigaddset(&set, SIGSTKFLT);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    return set;
}

// The termination signals held back while the files are made, until their
// handlers know them: one that arrives on the way is taken once they do.
class termination_held {
  public:
    termination_held() {
        const sigset_t set = termination_signals();
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~termination_held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    termination_held(const termination_held &) = delete;
    termination_held &operator=(const termination_held &) = delete;

  private:
    sigset_t old_;
};

// One that the caller ignores (nohup, `trap '' PIPE`) stays ignored.
void remove_temp_on_signals(const std::string &temp, const std::string &made_target, dev_t dev,
                            ino_t ino) {
    std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
    std::memcpy(pending_target, made_target.c_str(), made_target.size() + 1);
    pending_target_dev = dev;
    pending_target_ino = ino;
    const sigset_t set = termination_signals();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&set, sig) == 1) remove_on_signal(sig);
}

void forget_temp() {
    pending_temp[0] = '\0';
    pending_target[0] = '\0';
}

mode_t creation_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

output_sink::~output_sink() {
    discard();
}

bool output_sink::open(const std::string &name) {
    if (is_stdio(name)) {
        name_ = "(standard output)";
        fd_ = STDOUT_FILENO;
        return true;
    }
    name_ = name;
    if (name.empty()) {
        message("'': %s", std::strerror(ENOENT));
        return false;
    }
    struct stat sb;
    if (stat(name.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) {
        // A device or FIFO cannot be replaced; it is written as it is.
        fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            message("%s: %s", name.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }
    const termination_held held;
    struct stat link;
    if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        // Replacing a file one may not write would get round its permissions.
        if (access(name.c_str(), F_OK) == 0 && access(name.c_str(), W_OK) != 0) {
            message("%s: %s", name.c_str(), std::strerror(errno));
            return false;
        }
        return open_temporary(name);
    }
    // Through a symbolic link the file it names is replaced, not the link.
    // The kernel follows it, as for any program that opens the name for
    // writing: so its rules hold (a link that someone else owns in a sticky
    // directory such as /tmp is not followed, and a file one may not write
    // is not opened), and a file that does not exist yet is created. Reading
    // the link in user space would pass those rules by.
    const bool existed = stat(name.c_str(), &sb) == 0;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, creation_mode());
    char resolved[PATH_MAX];
    const bool made = fd >= 0 && !existed && fstat(fd, &made_) == 0;
    if (fd < 0 || ::close(fd) != 0 || !realpath(name.c_str(), resolved)) {
        const int err = errno;
        if (made) remove_made_through_link(name, made_);
        message("%s: %s", name.c_str(), std::strerror(err));
        return false;
    }
    created_ = made;
    if (open_temporary(resolved)) return true;
    if (created_) remove_made_target(resolved, made_.st_dev, made_.st_ino);
    return false;
}

bool output_sink::open_temporary(const std::string &target) {
    const path_parts parts = split_path(target);
    const std::string &dir = parts.dir;
    std::string base = parts.base;
    // The target's name in the temporary one, where it leaves room for it.
    const std::string tail = ".icvconv-XXXXXX";
    if (1 + base.size() + tail.size() > NAME_MAX ||
        target.size() + 1 + tail.size() >= sizeof pending_temp)
        base.clear();
    std::string temp = target.substr(0, target.size() - parts.base.size()) +
                       (base.empty() ? "" : "." + base) + tail;
    if (temp.size() >= sizeof pending_temp) {
        message("%s: %s", name_.c_str(), std::strerror(ENAMETOOLONG));
        return false;
    }
    fd_ = mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) {
        int err = errno;
        struct stat sb;
        if (stat(dir.c_str(), &sb) != 0)
            message("%s: %s", name_.c_str(), std::strerror(err));
        else
            message("%s: cannot create a temporary file in %s to replace it with: %s",
                    name_.c_str(), dir.c_str(), std::strerror(err));
        return false;
    }
    temp_ = temp;
    target_ = target;
    remove_temp_on_signals(temp_, created_ ? target_ : std::string(), made_.st_dev, made_.st_ino);
    // The replacement keeps the target's permissions and, where allowed, its
    // owner; a new file gets what open(2) would have given it.
    struct stat sb;
    if (stat(target.c_str(), &sb) == 0) {
        replacing_ = !created_;
        if (fchown(fd_, sb.st_uid, sb.st_gid) != 0) { /* not ours to give away: keep ours */
        }
        fchmod(fd_, sb.st_mode & 07777);
    } else {
        fchmod(fd_, creation_mode());
    }
    return true;
}

bool output_sink::write(const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            message("%s: write error: %s", name_.c_str(), std::strerror(errno));
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool output_sink::commit() {
    if (fd_ == STDOUT_FILENO) {
        fd_ = -1;
        // Some file systems (NFS, quotas) report a failed write only at the
        // close. After EINTR, Linux has closed it all the same.
        if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
            message("%s: write error: %s", name_.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }
    if (fd_ < 0) return true;
    int fd = fd_;
    fd_ = -1;
    // Where a file is replaced, its new data reaches the disk before the
    // name moves to it: a crash just after the rename must not leave an
    // empty file where the old one was.
    const bool synced = !replacing_ || fsync(fd) == 0;
    const int sync_err = errno;
    if (::close(fd) != 0 || !synced) {
        message("%s: write error: %s", name_.c_str(), std::strerror(synced ? errno : sync_err));
        discard();
        return false;
    }
    if (temp_.empty()) return true;
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        message("%s: cannot replace it: %s", name_.c_str(), std::strerror(errno));
        discard();
        return false;
    }
    temp_.clear();
    forget_temp();
    return true;
}

bool output_sink::is_terminal() const {
    return fd_ >= 0 && isatty(fd_);
}

void output_sink::discard() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
    fd_ = -1;
    if (temp_.empty()) return;
    unlink(temp_.c_str());
    temp_.clear();
    forget_temp();
    if (created_) remove_made_target(target_.c_str(), made_.st_dev, made_.st_ino);
}

bool output_sink::replaces(const struct stat &sb) const {
    struct stat target;
    return !temp_.empty() && stat(target_.c_str(), &target) == 0 && target.st_dev == sb.st_dev &&
           target.st_ino == sb.st_ino;
}

bool refuse_terminal_output(const output_sink &sink, const std::string &to, bool force) {
    if (force || !sink.is_terminal()) return false;
    const char *canonical = icv_canonical_name(to.c_str());
    if (!binary_encoding(canonical)) return false;
    message("refusing to write %s output to a terminal; use -o FILE or a pipe, or --force",
            canonical);
    return true;
}

}  // namespace icvconv
