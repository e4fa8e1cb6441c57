// Where icvconv's output goes: the named file (created or truncated) or
// standard output, written in full through interruptions, with every
// failure reported under the output's name. Also the check that keeps wide
// output off a terminal.

#ifndef ICVCONV_OUTPUT_SINK_H
#define ICVCONV_OUTPUT_SINK_H

#include <cstddef>
#include <string>

namespace icvconv {

class output_sink {
  public:
    // Each returns false after a message.
    bool open(const std::string &name);
    bool write(const char *p, size_t n);
    bool close();

  private:
    int fd_ = -1;
    std::string name_;
};

// True, after a message, when output in the encoding `to` would go to a
// terminal on standard output and --force was not given.
bool refuse_terminal_output(const std::string &output, const std::string &to, bool force);

}  // namespace icvconv

#endif
