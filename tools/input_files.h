// icvconv's inputs, all opened before the output is touched: a missing or
// unreadable input then fails the run while an existing target still holds
// its old content. Also the check that keeps standard output from being
// one of the inputs, which would make the output grow without end.

#ifndef ICVCONV_INPUT_FILES_H
#define ICVCONV_INPUT_FILES_H

#include <sys/stat.h>

#include <string>
#include <vector>

namespace icvconv {

struct input_file {
    std::string name;  // as given; "-" for standard input
    int fd = -1;
    struct stat sb {};
};

class input_files {
  public:
    input_files() = default;
    input_files(const input_files &) = delete;
    input_files &operator=(const input_files &) = delete;
    ~input_files();

    // Opens every name in order; false after a message naming the first
    // that cannot be read (or is a directory).
    bool open(const std::vector<std::string> &names);

    // False, after a message, when standard output is a regular file that is
    // also an input (as in `icvconv f >> f`). A -o target needs no such
    // check: it is replaced only at the end.
    bool stdout_is_no_input() const;

    const std::vector<input_file> &files() const { return files_; }

  private:
    std::vector<input_file> files_;
};

// The name of an input in messages.
std::string display_name(const std::string &name);

}  // namespace icvconv

#endif
