// Opening the inputs, and telling whether two open files are one.

#include "input_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "icvconv_common.h"

namespace icvconv {

// An empty name prints as '' so that the message still shows which argument was meant.
std::string display_name(const std::string &name) {
    return is_stdio(name) ? "(standard input)" : name.empty() ? "''" : name;
}

// Descriptor 0 is left open because open() did not create it. This also cleans up after an open()
// that failed partway.
input_files::~input_files() {
    for (const input_file &f : files_)
        if (f.fd != STDIN_FILENO) ::close(f.fd);
}

bool input_files::open(const std::vector<std::string> &names) {
    for (const std::string &name : names) {
        input_file f;
        f.name = name;
        f.fd = is_stdio(name) ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (f.fd < 0 || fstat(f.fd, &f.sb) != 0) {
            message("%s: %s", display_name(name).c_str(), std::strerror(errno));
            // This entry is not yet in files_, so the destructor would miss it. The test skips
            // both -1 and standard input.
            if (f.fd > STDIN_FILENO) ::close(f.fd);
            return false;
        }
        // Stored before the directory check, so that the destructor closes a directory's
        // descriptor too: open(2) with O_RDONLY succeeds on one.
        files_.push_back(f);
        if (S_ISDIR(f.sb.st_mode)) {
            message("%s: %s", display_name(name).c_str(), std::strerror(EISDIR));
            return false;
        }
    }
    return true;
}

bool input_files::stdout_is_no_input() const {
    struct stat out;
    // Pipes and terminals pass, and so does an output that fstat cannot examine. Device and inode
    // are compared below, not names, so a hard link or another path to the same file is still
    // caught.
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return true;
    for (const input_file &f : files_)
        if (f.sb.st_dev == out.st_dev && f.sb.st_ino == out.st_ino) {
            message("%s: input file is output file", display_name(f.name).c_str());
            return false;
        }
    return true;
}

}  // namespace icvconv
