// Where icvconv's output goes: standard output, a device or FIFO named by
// -o (written directly), or a regular file named by -o, which is written
// into a temporary file beside it and renamed over it at the end. So a
// target is replaced only by a finished run, converting a file onto itself
// works in constant memory, and a killed run leaves the old file in place.
// Every write goes through in full despite interruptions, and every failure
// is reported under the output's name.

#ifndef ICVCONV_OUTPUT_SINK_H
#define ICVCONV_OUTPUT_SINK_H

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace icvconv {

class output_sink {
  public:
    output_sink() = default;
    output_sink(const output_sink &) = delete;
    output_sink &operator=(const output_sink &) = delete;
    // A sink neither committed nor failed removes its temporary file.
    ~output_sink();

    // Each returns false after a message.
    bool open(const std::string &name);
    bool write(const char *p, size_t n);
    // Ends the output: a temporary file replaces the target. Call it after a
    // conversion error too, so that the converted part is kept.
    bool commit();

    // True when the output is a terminal (checked on the opened output).
    bool is_terminal() const;
    // Drops a temporary file without touching the target.
    void discard();
    // True when a temporary file is to replace the file that sb describes.
    bool replaces(const struct stat &sb) const;

  private:
    bool open_temporary(const std::string &target);

    int fd_ = -1;
    std::string name_;    // for messages
    std::string target_;  // the file a temporary replaces; empty without one
    std::string temp_;
    bool created_ = false;    // the target, named through a link, was made by open()
    bool replacing_ = false;  // the target held a file before the run
    struct stat made_ {};     // which file that was
};

// True, after a message, when output in the encoding `to` would go to a
// terminal (standard output or a -o target such as /dev/tty) and --force
// was not given.
bool refuse_terminal_output(const output_sink &sink, const std::string &to, bool force);

}  // namespace icvconv

#endif
