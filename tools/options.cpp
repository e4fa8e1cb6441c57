// Reads icvconv's command line into an options record: names, policies
// and buffer sizes checked here, so that the rest of the run can trust them.
// One table holds every option: its names, whether it takes an argument,
// and what it does; the parser, the getopt tables and the dispatch are all
// built from it.

#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "generic_iconv.h"
#include "icvconv_common.h"
#include "name_suffixes.h"

#ifndef ICV_VERSION
// Stands in when the build defines no ICV_VERSION, so that --version still has a string to print.
#define ICV_VERSION "unknown"
#endif

namespace icvconv {

namespace {

// What an option's handler returns: go on, or end the run with a status.
constexpr int go_on = -1;

// Goes to standard error, since standard output may be carrying the converted text.
void usage_hint() {
    std::fprintf(stderr, "Try '%s --help' or '%s --usage' for more information.\n", prog, prog);
}

// Prints the hint and hands back the status, so that a handler or check can end the run in one
// return. The message that names the actual mistake has to be printed before this call.
int usage_error() {
    usage_hint();
    return exit_usage;
}

int print_help(options &, const char *) {
    std::printf(
        "Usage: %s [OPTION]... [FILE]...\n"
        "Convert the text of the FILEs (concatenated; standard input when none or '-')\n"
        "from one encoding to another with the icv conversion modules.\n"
        "Default: MS-CP949 (Windows code page 949) to UCS-2LE.\n"
        "\n"
        "  -f, --from-code=NAME     encoding of the input (default MS-CP949)\n"
        "  -t, --to-code=NAME       encoding of the output (default UCS-2LE); the\n"
        "                           suffixes //IGNORE (as -c) and //TRANSLIT (as\n"
        "                           --non-identical=translit) may follow, in any order\n"
        "  -o, --output=FILE        write to FILE instead of standard output; FILE is\n"
        "                           replaced when the run ends and may be an input\n"
        "  -c                       drop illegal input (same as --illegal=discard)\n"
        "      --illegal=POLICY     illegal input: stop (default), discard,\n"
        "                           replace (with '?'), hex (write IL--XX per byte)\n"
        "      --non-identical=POLICY\n"
        "                           characters the output encoding lacks: replace\n"
        "                           (with '?'), discard, hex (NI--XX per byte),\n"
        "                           translit (transliterate where possible); without\n"
        "                           a policy they become '?' and the run exits with 1\n"
        "      --restore=KINDS      turn escapes in the input back into the bytes\n"
        "                           they stand for; KINDS: illegal (IL--XX),\n"
        "                           non-identical (NI--XX), both comma-separated;\n"
        "                           given again, the kinds add up; none clears them\n"
        "      --one-shot           convert each input whole in one call; this mode\n"
        "                           maps or reads each input into memory, stops at\n"
        "                           the first NUL byte, knows only\n"
        "                           --illegal=stop|replace and takes no\n"
        "                           --non-identical or --restore\n"
        "      --skip-nul           with --one-shot: drop NUL bytes and go on\n"
        "      --module-dir=DIR     load modules from DIR (refused in a privileged run)\n"
        "      --force              write binary output even to a terminal\n"
        "      --progress           show progress on standard error (a terminal)\n"
        "  -l, --list               list the encodings the modules convert, one\n"
        "                           NAME// a line; with --verbose the modules found\n"
        "                           and the aliases, readably\n"
        "  -s, --silent             no warnings (errors are still reported)\n"
        "      --verbose            name each input file as it is converted\n"
        "  -?, --help               display this help and exit\n"
        "      --usage              display a short usage message and exit\n"
        "  -V, --version            output version information and exit\n"
        "\n"
        "Without --one-shot the input is streamed through fixed buffers, whatever its\n"
        "size. Names of encodings ignore case; CP949, UHC, MS949, MSCP949 and\n"
        "WINDOWS-949 mean MS-CP949. Errors give the byte offset over all input (from\n"
        "0) and the line and column (from 1; the column counts bytes, or 16-bit units\n"
        "in wide input) within the named file.\n"
        "\n"
        "Exit status: 0 success, 1 conversion error (illegal or incomplete input, or\n"
        "characters without an equivalent and no --non-identical policy), 2 usage or\n"
        "I/O error (missing file, unwritable output, missing module).\n",
        prog);
    return exit_ok;
}

int print_usage(options &, const char *) {
    std::printf(
        "Usage: %s [-cls?V] [-f NAME] [-t NAME] [-o FILE] [--from-code=NAME]\n"
        "            [--to-code=NAME] [--output=FILE] [--illegal=POLICY]\n"
        "            [--non-identical=POLICY] [--restore=KINDS] [--one-shot] [--skip-nul]\n"
        "            [--module-dir=DIR] [--force] [--progress] [--list] [--silent]\n"
        "            [--verbose] [--help] [--usage] [--version] [FILE...]\n",
        prog);
    return exit_ok;
}

int print_version(options &, const char *) {
    std::printf("%s (icv) %s\n", prog, ICV_VERSION);
    return exit_ok;
}

// Accepts a plain decimal number from 1 to 1073741824 (1 << 30) and leaves out untouched on
// failure. Zero is refused, as a buffer of that size could not hold anything.
bool parse_size(const char *s, size_t &out) {
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 10);
    // end == s catches text with no digits, such as "abc" or an empty argument; *end catches a
    // tail, as in "64k", where end stops at the 'k'. The upper limit also makes the cast to size_t
    // below lossless where size_t has 32 bits.
    if (errno || end == s || *end || v == 0 || v > (1ull << 30)) return false;
    out = static_cast<size_t>(v);
    return true;
}

// Pairs a policy's word on the command line with the value stored in the options record for it.
struct choice {
    const char *name;
    int value;
};

// "stop" is 0, the same as the default in options, so the value alone does not show whether a
// policy was given; illegal_given does.
constexpr choice illegal_choices[] = {{"stop", 0},
                                      {"discard", DISCARD_ILLEGAL},
                                      {"replace", STR_REPLACE_ILLEGAL},
                                      {"hex", HEX_ILLEGAL}};
// "replace" is 0 as well, which is why check_combinations tests non_identical_given and not the
// value.
constexpr choice non_identical_choices[] = {{"replace", 0},
                                            {"discard", DISCARD_NON_ID},
                                            {"hex", HEX_NON_ID},
                                            {"translit", TRANSLIT_NON_ID}};

// Matches the whole word with its case: "Hex" or "disc" finds nothing. N is deduced from the
// array, so a choice added to a table is searched without further change. Without a match out
// keeps its former value.
template <size_t N>
bool parse_choice(const char *arg, const choice (&choices)[N], int &out) {
    for (const choice &c : choices)
        if (std::strcmp(arg, c.name) == 0) {
            out = c.value;
            return true;
        }
    return false;
}

// Adds the bits of each item to those already set, so --restore=illegal followed by
// --restore=non-identical equals one list with both. For "illegal,non-identical" the first comma
// is at 7, the first item is the 7 characters before it, and the next search starts at 8. An empty
// item, as in "illegal,", is refused. On failure the bits of earlier items stay set, which does no
// harm because set_restore then ends the run.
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

int drop_illegal(options &o, const char *) {
    o.illegal = DISCARD_ILLEGAL;
    o.illegal_given = true;
    o.illegal_by_suffix = false;
    return go_on;
}

// The host would say "no module for MS-CP949 to : ...", with the name
// that is missing nowhere to be seen.
bool names_an_encoding(const std::string &name, const char *arg) {
    if (!name.empty()) return true;
    message("no encoding name in '%s' (see icvconv --list for the names)", arg);
    return false;
}

int set_from(options &o, const char *arg) {
    o.from = strip_suffixes(arg);
    return names_an_encoding(o.from, arg) ? go_on : usage_error();
}

int set_to(options &o, const char *arg) {
    suffix_policies p;
    if (!parse_target_suffixes(arg, o.to, p) || !names_an_encoding(o.to, arg)) return usage_error();
    if (p.ignore) {
        drop_illegal(o, nullptr);
        o.illegal_by_suffix = true;
    }
    if (p.translit) {
        o.non_identical = TRANSLIT_NON_ID;
        o.non_identical_given = true;
        o.non_identical_by_suffix = true;
    }
    return go_on;
}

int set_illegal(options &o, const char *arg) {
    if (!parse_choice(arg, illegal_choices, o.illegal)) {
        message("invalid --illegal policy '%s' (stop, discard, replace or hex)", arg);
        return usage_error();
    }
    o.illegal_given = true;
    o.illegal_by_suffix = false;
    return go_on;
}

int set_non_identical(options &o, const char *arg) {
    if (!parse_choice(arg, non_identical_choices, o.non_identical)) {
        message("invalid --non-identical policy '%s' (replace, discard, hex or translit)", arg);
        return usage_error();
    }
    o.non_identical_given = true;
    o.non_identical_by_suffix = false;
    return go_on;
}

int set_restore(options &o, const char *arg) {
    if (!parse_restore(arg, o.restore)) {
        message("invalid --restore list '%s' (illegal, non-identical, none)", arg);
        return usage_error();
    }
    return go_on;
}

// Ends the run without the --help hint, because the two size options that use it are not described
// there.
int set_size(const char *arg, size_t &size) {
    if (parse_size(arg, size)) return go_on;
    message("invalid buffer size '%s'", arg);
    return exit_usage;
}

// Handlers for options that only set a field.
template <bool options::*field>
int set_true(options &o, const char *) {
    o.*field = true;
    return go_on;
}

// With auto the member may be of either type used in the table: the std::string output copies the
// argument, while module_dir keeps the bare pointer, so the string passed in must live as long as
// the options record.
template <auto field>
int set_text(options &o, const char *arg) {
    o.*field = arg;
    return go_on;
}

// One row of option_table. apply is a plain function pointer, so a handler can be a function, a
// template instance or a lambda without captures. arg is null for an option that takes no
// argument, and such handlers must not read it.
struct option_spec {
    const char *long_name;  // null: a short option only
    char short_name;        // 0: a long option only
    bool takes_argument;
    // Returns go_on, or the exit status that ends the run.
    int (*apply)(options &o, const char *arg);
};

// Not in --help: --debug-read-size and --debug-write-size (bytes), so that
// tests can cut characters and escapes across reads and fill the output
// often. Their prefix starts no other option, so an abbreviation that a
// user types (--re for --restore) never meets them.
const option_spec option_table[] = {
    {"from-code", 'f', true, set_from},
    {"to-code", 't', true, set_to},
    {"output", 'o', true, set_text<&options::output>},
    {nullptr, 'c', false, drop_illegal},
    {"illegal", 0, true, set_illegal},
    {"non-identical", 0, true, set_non_identical},
    {"restore", 0, true, set_restore},
    {"one-shot", 0, false, set_true<&options::one_shot>},
    {"skip-nul", 0, false, set_true<&options::skip_nul>},
    {"module-dir", 0, true, set_text<&options::module_dir>},
    {"force", 0, false, set_true<&options::force>},
    {"progress", 0, false, set_true<&options::progress>},
    {"list", 'l', false, set_true<&options::list>},
    {"silent", 's', false, set_true<&options::silent>},
    {"verbose", 0, false, set_true<&options::verbose>},
    {"help", '?', false, print_help},
    {"usage", 0, false, print_usage},
    {"version", 'V', false, print_version},
    {"debug-read-size", 0, true,
     [](options &o, const char *a) { return set_size(a, o.read_size); }},
    {"debug-write-size", 0, true,
     [](options &o, const char *a) { return set_size(a, o.write_size); }},
};

// Taken from the table itself, so a new row reaches both the getopt tables and the dispatch in
// read_options.
constexpr size_t option_count = sizeof option_table / sizeof option_table[0];

// getopt's value for entry i's long name: a code past every char, so that
// it never reads as a short option.
int long_value(size_t i) {
    // With 256 as the base, from-code at index 0 gets 256 and list at index 12 gets 268. The codes
    // follow the order of the table, so rows may be moved freely as long as nothing stores a code.
    return 256 + static_cast<int>(i);
}

// The getopt tables built from option_table.
struct getopt_tables {
    // For the present table this comes out as "f:t:o:cls?V", a colon marking each letter that
    // needs an argument.
    std::string shorts;
    std::vector<option> longs;
};

// The long names are not copied: each entry points at the string literal in option_table, which
// lives for the whole run. The null flag makes getopt_long return the entry's code instead of
// storing it somewhere.
getopt_tables build_getopt_tables() {
    getopt_tables t;
    for (size_t i = 0; i < option_count; ++i) {
        const option_spec &s = option_table[i];
        int arg = s.takes_argument ? required_argument : no_argument;
        if (s.short_name) {
            t.shorts += s.short_name;
            if (s.takes_argument) t.shorts += ':';
        }
        if (s.long_name) t.longs.push_back({s.long_name, arg, nullptr, long_value(i)});
    }
    // getopt_long is given no length and stops at an all-zero entry, so this one must stay last.
    t.longs.push_back({nullptr, 0, nullptr, 0});
    return t;
}

// getopt gives '?' both for -? and for an option it does not know (after its
// own message). An unknown short option or a missing argument sets optopt.
// An unknown or ambiguous long option does not, but getopt has then moved
// past it, so it is the argument before optind. (The argument at optind
// before the call can be a file name that getopt passes over; a -? inside
// a group of short options moves optind only past files.)
bool is_unknown(int c, char **argv, int optind_before) {
    if (c != '?') return false;
    if (optopt != 0) return true;
    return optind > optind_before && std::strncmp(argv[optind - 1], "--", 2) == 0;
}

// Reads the options in order; go_on or the exit status.
int read_options(int argc, char **argv, options &o) {
    const getopt_tables t = build_getopt_tables();
    while (true) {
        const int before = optind;
        int c = getopt_long(argc, argv, t.shorts.c_str(), t.longs.data(), nullptr);
        if (c == -1) return go_on;
        if (is_unknown(c, argv, before)) return usage_error();
        for (size_t i = 0; i < option_count; ++i)
            if (long_value(i) == c || option_table[i].short_name == c) {
                if (int st = option_table[i].apply(o, optarg); st != go_on) return st;
                break;
            }
    }
}

// Must run after read_options, which leaves optind at the first operand. With no operands the list
// becomes a single "-", so inputs is never empty afterwards.
void collect_inputs(int argc, char **argv, options &o) {
    for (int i = optind; i < argc; ++i) o.inputs.emplace_back(argv[i]);
    if (o.inputs.empty()) o.inputs.emplace_back("-");
}

// Options that cannot go together; go_on or the exit status.
int check_combinations(const options &o) {
    if (o.skip_nul && !o.one_shot) {
        message("--skip-nul needs --one-shot (streaming converts NUL like any character)");
        return usage_error();
    }
    if (!o.one_shot) return go_on;
    // A one-shot conversion takes only the NUL and replacement bits.
    if (o.illegal != 0 && o.illegal != STR_REPLACE_ILLEGAL) {
        message("--one-shot knows only --illegal=stop or --illegal=replace%s",
                o.illegal_by_suffix ? " (//IGNORE asks for --illegal=discard)" : "");
        return usage_error();
    }
    if (o.non_identical_given || o.restore) {
        message("--one-shot cannot be combined with --non-identical or --restore%s",
                o.non_identical_by_suffix ? " (//TRANSLIT asks for --non-identical=translit)" : "");
        return usage_error();
    }
    return go_on;
}

}  // namespace

// The three steps share getopt's global optind and the record o. When one fails, o may be partly
// filled, so the caller should use it only after -1, the value of go_on.
int parse_args(int argc, char **argv, options &o) {
    if (int st = read_options(argc, argv, o); st != go_on) return st;
    collect_inputs(argc, argv, o);
    return check_combinations(o);
}

}  // namespace icvconv
