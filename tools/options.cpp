// Reads icvconv's command line into an options record: names, policies
// and buffer sizes checked here, so that the rest of the run can trust them.

#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generic_iconv.h"
#include "icvconv_common.h"

#ifndef ICV_VERSION
#define ICV_VERSION "unknown"
#endif

namespace icvconv {

namespace {

void usage_hint() {
    std::fprintf(stderr, "Try '%s --help' for more information.\n", prog);
}

void print_help() {
    std::printf(
        "Usage: %s [OPTION]... [FILE]...\n"
        "Convert the text of the FILEs (concatenated; standard input when none or '-')\n"
        "from one encoding to another with the icv conversion modules.\n"
        "Default: MS-CP949 (Windows code page 949) to UCS-2LE.\n"
        "\n"
        "  -f, --from-code=NAME     encoding of the input (default MS-CP949)\n"
        "  -t, --to-code=NAME       encoding of the output (default UCS-2LE)\n"
        "  -o, --output=FILE        write to FILE instead of standard output\n"
        "  -c                       drop illegal input (same as --illegal=discard)\n"
        "      --illegal=POLICY     illegal input: stop (default), discard,\n"
        "                           replace (with '?'), hex (write IL--XX per byte)\n"
        "      --non-identical=POLICY\n"
        "                           characters the output encoding lacks: replace\n"
        "                           (with '?', default), discard, hex (NI--XX per byte),\n"
        "                           translit (transliterate where possible)\n"
        "      --restore=KINDS      turn escapes in the input back into the bytes\n"
        "                           they stand for; KINDS: illegal (IL--XX),\n"
        "                           non-identical (NI--XX), both comma-separated\n"
        "      --one-shot           convert each input whole in one call; this mode\n"
        "                           reads each input into memory, stops at the first\n"
        "                           NUL byte and knows only --illegal=stop|replace\n"
        "      --skip-nul           with --one-shot: drop NUL bytes and go on\n"
        "      --module-dir=DIR     load modules from DIR\n"
        "      --force              write binary output even to a terminal\n"
        "      --progress           show progress on standard error (a terminal)\n"
        "  -l, --list               list the modules found and the encoding aliases\n"
        "      --help               display this help and exit\n"
        "      --version            output version information and exit\n"
        "\n"
        "Without --one-shot the input is streamed through fixed buffers, whatever its\n"
        "size. Names of encodings ignore case; CP949, UHC, MS949 and WINDOWS-949 mean\n"
        "MS-CP949. Errors give the byte offset over all input (from 0) and the line\n"
        "and column (from 1; the column counts bytes, or 16-bit units in wide\n"
        "input) within the named file.\n"
        "\n"
        "Exit status: 0 success, 1 conversion error (illegal or incomplete input),\n"
        "2 usage or I/O error (missing file, unwritable output, missing module).\n",
        prog);
}

bool parse_size(const char *s, size_t &out) {
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (errno || end == s || *end || v == 0 || v > (1ull << 30)) return false;
    out = static_cast<size_t>(v);
    return true;
}

bool parse_choice(const char *arg, const char *const names[], const int values[], int count,
                  int &out) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(arg, names[i]) == 0) {
            out = values[i];
            return true;
        }
    return false;
}

bool parse_restore(const char *arg, int &bits) {
    std::string s = arg;
    size_t pos = 0;
    while (true) {
        size_t comma = s.find(',', pos);
        std::string item =
            s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (item == "illegal")
            bits |= UNHEX_ILLEGAL;
        else if (item == "non-identical")
            bits |= UNHEX_NON_ID;
        else if (item == "none")
            bits = 0;
        else
            return false;
        if (comma == std::string::npos) return true;
        pos = comma + 1;
    }
}

enum long_only {
    opt_help = 256,
    opt_version,
    opt_illegal,
    opt_non_identical,
    opt_restore,
    opt_one_shot,
    opt_skip_nul,
    opt_module_dir,
    opt_force,
    opt_progress,
    opt_read_size,
    opt_write_size,
};

}  // namespace

int parse_args(int argc, char **argv, options &o) {
    static const option longopts[] = {
        {"from-code", required_argument, nullptr, 'f'},
        {"to-code", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'},
        {"list", no_argument, nullptr, 'l'},
        {"help", no_argument, nullptr, opt_help},
        {"version", no_argument, nullptr, opt_version},
        {"illegal", required_argument, nullptr, opt_illegal},
        {"non-identical", required_argument, nullptr, opt_non_identical},
        {"restore", required_argument, nullptr, opt_restore},
        {"one-shot", no_argument, nullptr, opt_one_shot},
        {"skip-nul", no_argument, nullptr, opt_skip_nul},
        {"module-dir", required_argument, nullptr, opt_module_dir},
        {"force", no_argument, nullptr, opt_force},
        {"progress", no_argument, nullptr, opt_progress},
        // Not in --help: buffer sizes in bytes, so that tests can cut
        // characters and escapes across reads and fill the output often.
        {"read-size", required_argument, nullptr, opt_read_size},
        {"write-size", required_argument, nullptr, opt_write_size},
        {nullptr, 0, nullptr, 0},
    };
    static const char *const illegal_names[] = {"stop", "discard", "replace", "hex"};
    static const int illegal_values[] = {0, DISCARD_ILLEGAL, STR_REPLACE_ILLEGAL, HEX_ILLEGAL};
    static const char *const non_id_names[] = {"replace", "discard", "hex", "translit"};
    static const int non_id_values[] = {0, DISCARD_NON_ID, HEX_NON_ID, TRANSLIT_NON_ID};

    int c;
    while ((c = getopt_long(argc, argv, "f:t:o:cl", longopts, nullptr)) != -1) {
        switch (c) {
            case 'f':
                o.from = optarg;
                break;
            case 't':
                o.to = optarg;
                break;
            case 'o':
                o.output = optarg;
                break;
            case 'c':
                o.illegal = DISCARD_ILLEGAL;
                o.illegal_given = true;
                break;
            case 'l':
                o.list = true;
                break;
            case opt_help:
                print_help();
                return exit_ok;
            case opt_version:
                std::printf("%s (icv) %s\n", prog, ICV_VERSION);
                return exit_ok;
            case opt_illegal:
                if (!parse_choice(optarg, illegal_names, illegal_values, 4, o.illegal)) {
                    message("invalid --illegal policy '%s' (stop, discard, replace or hex)",
                            optarg);
                    usage_hint();
                    return exit_usage;
                }
                o.illegal_given = true;
                break;
            case opt_non_identical:
                if (!parse_choice(optarg, non_id_names, non_id_values, 4, o.non_identical)) {
                    message(
                        "invalid --non-identical policy '%s' (replace, discard, hex or translit)",
                        optarg);
                    usage_hint();
                    return exit_usage;
                }
                o.non_identical_given = true;
                break;
            case opt_restore:
                if (!parse_restore(optarg, o.restore)) {
                    message("invalid --restore list '%s' (illegal, non-identical)", optarg);
                    usage_hint();
                    return exit_usage;
                }
                break;
            case opt_one_shot:
                o.one_shot = true;
                break;
            case opt_skip_nul:
                o.skip_nul = true;
                break;
            case opt_module_dir:
                o.module_dir = optarg;
                break;
            case opt_force:
                o.force = true;
                break;
            case opt_progress:
                o.progress = true;
                break;
            case opt_read_size:
            case opt_write_size:
                if (!parse_size(optarg, c == opt_read_size ? o.read_size : o.write_size)) {
                    message("invalid buffer size '%s'", optarg);
                    return exit_usage;
                }
                break;
            default:
                usage_hint();
                return exit_usage;
        }
    }
    for (int i = optind; i < argc; ++i) o.inputs.emplace_back(argv[i]);
    if (o.inputs.empty()) o.inputs.emplace_back("-");

    if (o.skip_nul && !o.one_shot) {
        message("--skip-nul needs --one-shot (streaming converts NUL like any character)");
        usage_hint();
        return exit_usage;
    }
    if (o.one_shot) {
        // A one-shot conversion takes only the NUL and replacement bits.
        if (o.illegal != 0 && o.illegal != STR_REPLACE_ILLEGAL) {
            message("--one-shot knows only --illegal=stop or --illegal=replace");
            usage_hint();
            return exit_usage;
        }
        if (o.non_identical_given || o.restore) {
            message("--one-shot cannot be combined with --non-identical or --restore");
            usage_hint();
            return exit_usage;
        }
    }
    return -1;
}

}  // namespace icvconv
