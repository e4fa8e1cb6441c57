// icvconv's command line: the options record and the parser that fills it
// (with --help and --version, which answer and end the run).

#ifndef ICVCONV_OPTIONS_H
#define ICVCONV_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#ifndef ICVCONV_READ_SIZE
#define ICVCONV_READ_SIZE (64 * 1024)
#endif

namespace icvconv {

struct options {
    std::string from = "MS-CP949";
    std::string to = "UCS-2LE";
    std::string output = "-";  // "-": standard output
    std::vector<std::string> inputs;
    int illegal = 0;
    int non_identical = 0;
    int restore = 0;
    bool one_shot = false;
    bool skip_nul = false;
    bool illegal_given = false, non_identical_given = false;
    // Set when the policy came last from a //IGNORE or //TRANSLIT, which a
    // message must name since the user typed no option for it.
    bool illegal_by_suffix = false, non_identical_by_suffix = false;
    bool force = false;
    bool silent = false;   // no warnings; errors are still reported
    bool verbose = false;  // name each input as it is converted
    bool progress = false;
    bool list = false;
    const char *module_dir = nullptr;
    size_t read_size = ICVCONV_READ_SIZE;
    size_t write_size = 2 * ICVCONV_READ_SIZE;
};

// Returns -1 to go on, else the exit status.
int parse_args(int argc, char **argv, options &o);

}  // namespace icvconv

#endif
