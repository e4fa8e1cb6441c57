// icvconv: converts text between encodings with the icv conversion modules,
// in the habits of iconv(1). Streams in constant memory unless --one-shot.

#include <fcntl.h>
#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "generic_iconv.h"
#include "icv_host.h"

#ifndef ICV_VERSION
#define ICV_VERSION "unknown"
#endif
#ifndef ICVCONV_READ_SIZE
#define ICVCONV_READ_SIZE (64 * 1024)
#endif

namespace {

const char *prog = "icvconv";

// Exit statuses, as iconv(1) users expect them.
constexpr int exit_ok = 0;
constexpr int exit_conversion = 1;
constexpr int exit_usage = 2;

// Room after the read size for the unconsumed tail of a character cut by a
// read; no encoding has characters anywhere near this long.
constexpr size_t tail_slack = 256;
// Output growth stops here: a single character's output beyond this means
// a broken module, not a small buffer.
constexpr size_t max_output_buffer = 1 << 20;

void message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void message(const char *fmt, ...) {
    std::fprintf(stderr, "%s: ", prog);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

struct options {
    std::string from = "MS-CP949";
    std::string to = "UCS-2LE";
    std::string output;  // empty or "-": standard output
    std::vector<std::string> inputs;
    int illegal = 0;
    int non_identical = 0;
    int restore = 0;
    bool one_shot = false;
    bool skip_nul = false;
    bool illegal_given = false, non_identical_given = false;
    bool force = false;
    bool progress = false;
    bool list = false;
    const char *module_dir = nullptr;
    size_t read_size = ICVCONV_READ_SIZE;
    size_t write_size = 2 * ICVCONV_READ_SIZE;
};

void usage_hint() { std::fprintf(stderr, "Try '%s --help' for more information.\n", prog); }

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
        "and column (from 1, column in bytes) within the named file.\n"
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
        std::string item = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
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

// Returns -1 to go on, else the exit status.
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
        case 'f': o.from = optarg; break;
        case 't': o.to = optarg; break;
        case 'o': o.output = optarg; break;
        case 'c':
            o.illegal = DISCARD_ILLEGAL;
            o.illegal_given = true;
            break;
        case 'l': o.list = true; break;
        case opt_help: print_help(); return exit_ok;
        case opt_version:
            std::printf("%s (icv) %s\n", prog, ICV_VERSION);
            return exit_ok;
        case opt_illegal:
            if (!parse_choice(optarg, illegal_names, illegal_values, 4, o.illegal)) {
                message("invalid --illegal policy '%s' (stop, discard, replace or hex)", optarg);
                usage_hint();
                return exit_usage;
            }
            o.illegal_given = true;
            break;
        case opt_non_identical:
            if (!parse_choice(optarg, non_id_names, non_id_values, 4, o.non_identical)) {
                message("invalid --non-identical policy '%s' (replace, discard, hex or translit)",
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
        case opt_one_shot: o.one_shot = true; break;
        case opt_skip_nul: o.skip_nul = true; break;
        case opt_module_dir: o.module_dir = optarg; break;
        case opt_force: o.force = true; break;
        case opt_progress: o.progress = true; break;
        case opt_read_size:
        case opt_write_size:
            if (!parse_size(optarg, c == opt_read_size ? o.read_size : o.write_size)) {
                message("invalid buffer size '%s'", optarg);
                return exit_usage;
            }
            break;
        default: usage_hint(); return exit_usage;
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

bool is_stdio(const std::string &name) { return name.empty() || name == "-"; }

std::string display_name(const std::string &name) {
    return is_stdio(name) ? "(standard input)" : name;
}

bool starts_with_nocase(const char *s, const char *prefix) {
    return strncasecmp(s, prefix, std::strlen(prefix)) == 0;
}

// Wide encodings are unreadable on a terminal; byte-oriented ones are text.
bool binary_encoding(const char *canonical) {
    return starts_with_nocase(canonical, "UCS-2") || starts_with_nocase(canonical, "UCS-4") ||
           starts_with_nocase(canonical, "UTF-16") || starts_with_nocase(canonical, "UTF-32");
}

std::string hex_bytes(const unsigned char *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// Where a byte offset of the whole input lies: which file, which line and
// column. Fed every consumed byte in order, so it costs one pass over the
// input and no memory beyond the file list.
class position_tracker {
public:
    // unit: 1 for byte-oriented input, 2 for 16-bit units (newline 0A 00 or
    // 00 0A at even offsets, by byte order).
    position_tracker(int unit, bool little_endian) : unit_(unit), le_(little_endian) {}

    void add_file(uint64_t start) { starts_.push_back(start); }

    // Bytes [pos_, pos_ + n) of the input, at p.
    void advance(const unsigned char *p, size_t n) {
        size_t i = 0;
        while (i < n) {
            enter_files(pos_ + i);
            // Never scan past the start of the next file.
            size_t stop = n;
            if (file_ + 1 < starts_.size() && starts_[file_ + 1] - pos_ < stop)
                stop = static_cast<size_t>(starts_[file_ + 1] - pos_);
            scan(p, i, stop);
            i = stop;
        }
        pos_ += n;
    }

    // Moves to the byte at pos_ (after every consumed byte) and reports it.
    void locate(size_t &file, uint64_t &line, uint64_t &column) {
        enter_files(pos_);
        file = file_;
        line = line_;
        column = (pos_ - line_start_) / unit_ + 1;
    }

    uint64_t offset() const { return pos_; }

private:
    void enter_files(uint64_t at) {
        while (file_ + 1 < starts_.size() && starts_[file_ + 1] <= at) {
            ++file_;
            line_ = 1;
            line_start_ = starts_[file_];
        }
    }

    void scan(const unsigned char *p, size_t from, size_t to) {
        if (unit_ == 1) {
            const unsigned char *q = p + from, *end = p + to;
            while ((q = static_cast<const unsigned char *>(std::memchr(q, '\n', end - q)))) {
                ++line_;
                ++q;
                line_start_ = pos_ + (q - p);
            }
            return;
        }
        for (size_t i = from; i < to; ++i) {
            if ((pos_ + i) % 2 != 0 || i + 1 >= to) continue;
            bool nl = le_ ? (p[i] == 0x0A && p[i + 1] == 0) : (p[i] == 0 && p[i + 1] == 0x0A);
            if (nl) {
                ++line_;
                line_start_ = pos_ + i + 2;
            }
        }
    }

    int unit_;
    bool le_;
    std::vector<uint64_t> starts_;
    size_t file_ = 0;
    uint64_t pos_ = 0;
    uint64_t line_ = 1;
    uint64_t line_start_ = 0;
};

class output_sink {
public:
    bool open(const std::string &name) {
        name_ = is_stdio(name) ? "(standard output)" : name;
        if (is_stdio(name)) {
            fd_ = STDOUT_FILENO;
            return true;
        }
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            message("%s: %s", name.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }

    bool write(const char *p, size_t n) {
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

    bool close() {
        if (fd_ == STDOUT_FILENO) return true;
        if (::close(fd_) != 0) {
            message("%s: write error: %s", name_.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }

private:
    int fd_ = -1;
    std::string name_;
};

double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// A progress line on a terminal's standard error, redrawn a few times a
// second; quiet for conversions that end within half a second.
class progress_line {
public:
    void enable(uint64_t total, bool total_known) {
        on_ = isatty(STDERR_FILENO);
        total_ = total;
        known_ = total_known;
        start_ = last_ = now_seconds();
    }

    void update(uint64_t done, bool final = false) {
        if (!on_) return;
        double t = now_seconds();
        if (!final && (t - start_ < 0.5 || t - last_ < 0.2)) return;
        if (final && !shown_) return;
        last_ = t;
        double mib = done / 1048576.0, rate = mib / (t - start_ > 1e-9 ? t - start_ : 1e-9);
        if (known_ && total_ > 0)
            std::fprintf(stderr, "\r%s: %.1f MiB of %.1f MiB (%d%%), %.1f MiB/s   ", prog, mib,
                         total_ / 1048576.0, static_cast<int>(done * 100 / total_), rate);
        else
            std::fprintf(stderr, "\r%s: %.1f MiB, %.1f MiB/s   ", prog, mib, rate);
        shown_ = true;
        if (final) std::fputc('\n', stderr);
    }

private:
    bool on_ = false, known_ = false, shown_ = false;
    uint64_t total_ = 0;
    double start_ = 0, last_ = 0;
};

class converter {
public:
    converter(const options &o, icv_t cd)
        : o_(o),
          cd_(cd),
          tracker_(unit_of(o.from), little_endian(o.from)),
          in_(o.read_size + tail_slack),
          out_(o.write_size) {}

    ~converter() {
        if (probe_ != ICV_FAILED) icv_close(probe_);
    }

    int run(output_sink &sink) {
        sink_ = &sink;
        start_progress();
        int status = o_.one_shot ? run_one_shot() : run_streaming();
        progress_.update(tracker_.offset(), true);
        return status;
    }

private:
    static int unit_of(const std::string &from) {
        return binary_encoding(icv_canonical_name(from.c_str())) ? 2 : 1;
    }
    static bool little_endian(const std::string &from) {
        std::string c = icv_canonical_name(from.c_str());
        return c.size() < 2 || strcasecmp(c.c_str() + c.size() - 2, "BE") != 0;
    }

    void start_progress() {
        if (!o_.progress) return;
        uint64_t total = 0;
        bool known = true;
        for (const std::string &name : o_.inputs) {
            struct stat sb;
            int r = is_stdio(name) ? fstat(STDIN_FILENO, &sb) : stat(name.c_str(), &sb);
            if (r == 0 && S_ISREG(sb.st_mode))
                total += static_cast<uint64_t>(sb.st_size);
            else
                known = false;
        }
        progress_.enable(total, known);
    }

    int open_input(const std::string &name, int &fd) {
        if (is_stdio(name)) {
            fd = STDIN_FILENO;
            return -1;
        }
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            message("%s: %s", name.c_str(), std::strerror(errno));
            return exit_usage;
        }
        return -1;
    }

    // Reads up to n bytes; returns the count, 0 at end, or -1 after a message.
    ssize_t read_some(int fd, const std::string &name, char *p, size_t n) {
        while (true) {
            ssize_t r = ::read(fd, p, n);
            if (r >= 0) return r;
            if (errno == EINTR) continue;
            message("%s: read error: %s", display_name(name).c_str(), std::strerror(errno));
            return -1;
        }
    }

    int run_streaming() {
        size_t have = 0;  // bytes in in_, the carried tail first
        for (const std::string &name : o_.inputs) {
            int fd;
            if (int st = open_input(name, fd); st >= 0) return st;
            tracker_.add_file(tracker_.offset() + have);
            int status = -1;
            while (status < 0) {
                size_t room = std::min(o_.read_size, in_.size() - have);
                ssize_t n = read_some(fd, name, in_.data() + have, room);
                if (n < 0) {
                    status = exit_usage;
                    break;
                }
                if (n == 0) break;
                have += static_cast<size_t>(n);
                status = convert_buffer(have);
                progress_.update(tracker_.offset());
                // A tail this long is no character cut by a read; without
                // the check it would fill the buffer and stall the reads.
                if (status < 0 && have >= tail_slack) status = report_illegal(have);
            }
            if (fd != STDIN_FILENO) ::close(fd);
            if (status >= 0) {
                if (status == exit_conversion) flush_held();
                return status;
            }
        }
        if (have > 0) {
            report_position("incomplete character at end of input",
                            reinterpret_cast<unsigned char *>(in_.data()), have);
            flush_held();
            return exit_conversion;
        }
        return flush_held() ? exit_ok : exit_usage;
    }

    // Converts in_[0, have); keeps an incomplete final character at the
    // front of in_ and sets have to its length. Returns -1 to go on, else the
    // exit status.
    int convert_buffer(size_t &have) {
        char *in = in_.data();
        size_t left = have;
        while (left > 0) {
            char *start = in;
            char *out = out_.data();
            size_t room = out_.size();
            size_t r = icv_iconv(cd_, &in, &left, &out, &room);
            int err = errno;
            tracker_.advance(reinterpret_cast<unsigned char *>(start), in - start);
            if (!sink_->write(out_.data(), out - out_.data())) return exit_usage;
            if (r != static_cast<size_t>(-1)) break;
            if (err == E2BIG) {
                if (in == start && out == out_.data() && !grow_output()) return exit_conversion;
                continue;
            }
            if (err == EINVAL) break;
            if (err == EILSEQ) return report_illegal(left, in);
            message("conversion failed at byte %" PRIu64 ": %s", tracker_.offset(),
                    std::strerror(err));
            return exit_conversion;
        }
        std::memmove(in_.data(), in, left);
        have = left;
        return -1;
    }

    bool grow_output() {
        if (out_.size() >= max_output_buffer) {
            message("a single character's output exceeds %zu bytes", max_output_buffer);
            return false;
        }
        out_.resize(out_.size() * 2);
        return true;
    }

    // Reset with an output buffer: writes what the module still holds (the
    // start of an escape that the input never finished).
    bool flush_held() {
        while (true) {
            char *out = out_.data();
            size_t room = out_.size();
            size_t r = icv_iconv(cd_, nullptr, nullptr, &out, &room);
            int err = errno;
            if (!sink_->write(out_.data(), out - out_.data())) return false;
            if (r != static_cast<size_t>(-1)) return true;
            if (err != E2BIG || (out == out_.data() && !grow_output())) {
                if (err != E2BIG) message("reset failed: %s", std::strerror(err));
                return false;
            }
        }
    }

    int report_illegal(size_t left, char *at = nullptr) {
        auto *p = reinterpret_cast<unsigned char *>(at ? at : in_.data());
        report_position("illegal input sequence", p, sequence_length(p, left));
        return exit_conversion;
    }

    // "<prog>: <file>: <what> at byte B (line L, column C): XX XX[; hint]"
    void report_position(const char *what, const unsigned char *bytes, size_t n,
                         const char *hint = nullptr) {
        size_t file;
        uint64_t line, column;
        tracker_.locate(file, line, column);
        std::fprintf(stderr, "%s: %s: %s at byte %" PRIu64 " (line %" PRIu64 ", column %" PRIu64
                             "): %s%s%s\n",
                     prog, display_name(o_.inputs[file]).c_str(), what, tracker_.offset(), line,
                     column, hex_bytes(bytes, n).c_str(), hint ? "; " : "", hint ? hint : "");
    }

    // The length of the illegal sequence at p, found by asking the module:
    // the shortest prefix that a discarding handle swallows whole without
    // output. Modules do not report it otherwise.
    size_t sequence_length(const unsigned char *p, size_t avail) {
        if (probe_ == ICV_FAILED) probe_ = icv_open_flags(o_.to.c_str(), o_.from.c_str(), DISCARD_ILLEGAL);
        size_t limit = std::min<size_t>(avail, 8);
        if (probe_ != ICV_FAILED) {
            for (size_t k = 1; k <= limit; ++k) {
                icv_iconv(probe_, nullptr, nullptr, nullptr, nullptr);
                char *in = const_cast<char *>(reinterpret_cast<const char *>(p));
                size_t left = k;
                char buf[64];
                char *out = buf;
                size_t room = sizeof buf;
                size_t r = icv_iconv(probe_, &in, &left, &out, &room);
                if (r != static_cast<size_t>(-1) && left == 0 && out == buf) return k;
                if (r == static_cast<size_t>(-1) && errno == EINVAL) continue;
                break;
            }
        }
        return std::min<size_t>(avail, 1);
    }

    int run_one_shot() {
        for (const std::string &name : o_.inputs) {
            int fd;
            if (int st = open_input(name, fd); st >= 0) return st;
            std::string data;
            int status = -1;
            char chunk[65536];
            while (true) {
                ssize_t n = read_some(fd, name, chunk, sizeof chunk);
                if (n < 0) {
                    status = exit_usage;
                    break;
                }
                if (n == 0) break;
                data.append(chunk, static_cast<size_t>(n));
            }
            if (fd != STDIN_FILENO) ::close(fd);
            if (status >= 0) return status;
            tracker_.add_file(tracker_.offset());
            status = convert_whole(data);
            if (status >= 0) return status;
        }
        return exit_ok;
    }

    int convert_whole(std::string &data) {
        if (data.empty()) return -1;
        // Enough for every character this project's modules write; retried
        // larger if a module needs more, since a one-shot call keeps no state.
        std::vector<char> out(data.size() * 4 + 64);
        while (true) {
            size_t inlen = data.size(), outlen = out.size();
            size_t r = icv_string(o_.to.c_str(), o_.from.c_str(), data.data(), &inlen, out.data(),
                                  &outlen, o_.illegal | (o_.skip_nul ? STR_SKIP_NUL : 0));
            int err = errno;
            if (r == static_cast<size_t>(-1) && err == E2BIG && out.size() < data.size() * 64) {
                out.resize(out.size() * 2);
                continue;
            }
            size_t consumed = data.size() - inlen;
            auto *bytes = reinterpret_cast<unsigned char *>(data.data());
            tracker_.advance(bytes, consumed);
            if (!sink_->write(out.data(), out.size() - outlen)) return exit_usage;
            if (r != static_cast<size_t>(-1)) {
                if (inlen == 0) return -1;
                report_position("one-shot conversion stopped at NUL", bytes + consumed, 1,
                                "use --skip-nul to drop NUL bytes");
                return exit_conversion;
            }
            if (err == EINVAL) {
                report_position("incomplete character at end of input", bytes + consumed, inlen);
                return exit_conversion;
            }
            if (err == EILSEQ) {
                report_position("illegal input sequence", bytes + consumed,
                                sequence_length(bytes + consumed, inlen));
                return exit_conversion;
            }
            if (err == ENOEXEC) {  // the module could not be used
                message("%s", icv_last_error());
                return exit_usage;
            }
            message("conversion failed at byte %" PRIu64 ": %s", tracker_.offset(),
                    std::strerror(err));
            return exit_conversion;
        }
    }

    const options &o_;
    icv_t cd_;
    icv_t probe_ = ICV_FAILED;
    output_sink *sink_ = nullptr;
    position_tracker tracker_;
    progress_line progress_;
    std::vector<char> in_;
    std::vector<char> out_;
};

void print_pair(const char *from, const char *to, void *) { std::printf("  %s -> %s\n", from, to); }

int list_modules() {
    std::printf("Modules in %s:\n", icv_module_dir());
    int n = icv_list_modules(print_pair, nullptr);
    if (n < 0) {
        std::fflush(stdout);
        message("%s", icv_last_error());
        return exit_usage;
    }
    if (n == 0) std::printf("  (none)\n");
    // One line per encoding: "  CP949, UHC, ... -> MS-CP949".
    std::vector<std::pair<std::string, std::string>> aliases;
    icv_list_aliases(
        [](const char *alias, const char *canonical, void *ctx) {
            static_cast<decltype(aliases) *>(ctx)->emplace_back(canonical, alias);
        },
        &aliases);
    std::printf("Aliases (case is ignored):\n");
    for (size_t i = 0; i < aliases.size();) {
        std::string line = "  " + aliases[i].second;
        size_t j = i + 1;
        for (; j < aliases.size() && aliases[j].first == aliases[i].first; ++j)
            line += ", " + aliases[j].second;
        std::printf("%s -> %s\n", line.c_str(), aliases[i].first.c_str());
        i = j;
    }
    return exit_ok;
}

// Refuses early what would otherwise fail halfway or clobber input.
int check_files(const options &o) {
    struct stat out_sb;
    bool out_exists = !is_stdio(o.output) && stat(o.output.c_str(), &out_sb) == 0;
    for (const std::string &name : o.inputs) {
        if (is_stdio(name)) continue;
        struct stat sb;
        if (stat(name.c_str(), &sb) != 0) {
            message("%s: %s", name.c_str(), std::strerror(errno));
            return exit_usage;
        }
        if (S_ISDIR(sb.st_mode)) {
            message("%s: %s", name.c_str(), std::strerror(EISDIR));
            return exit_usage;
        }
        if (out_exists && sb.st_dev == out_sb.st_dev && sb.st_ino == out_sb.st_ino) {
            message("%s: output file is also an input", o.output.c_str());
            return exit_usage;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    options o;
    if (int st = parse_args(argc, argv, o); st >= 0) return st;
    if (o.module_dir && icv_set_module_dir(o.module_dir) != 0) {
        message("--module-dir: %s", std::strerror(errno));
        return exit_usage;
    }
    if (o.list) return list_modules();

    // The module first: a missing one must not leave a truncated output.
    int flags = o.one_shot ? 0 : (o.illegal | o.non_identical | o.restore);
    icv_t cd = flags ? icv_open_flags(o.to.c_str(), o.from.c_str(), flags)
                     : icv_open(o.to.c_str(), o.from.c_str());
    if (cd == ICV_FAILED) {
        message("%s%s", icv_last_error(), errno == EINVAL ? " (see icvconv --list)" : "");
        return exit_usage;
    }
    if (is_stdio(o.output) && !o.force && isatty(STDOUT_FILENO) &&
        binary_encoding(icv_canonical_name(o.to.c_str()))) {
        message("refusing to write %s output to a terminal; use -o FILE or a pipe, or --force",
                icv_canonical_name(o.to.c_str()));
        icv_close(cd);
        return exit_usage;
    }
    if (int st = check_files(o); st >= 0) {
        icv_close(cd);
        return st;
    }
    output_sink sink;
    if (!sink.open(o.output)) {
        icv_close(cd);
        return exit_usage;
    }
    int status;
    {
        converter conv(o, cd);
        status = conv.run(sink);
    }
    if (!sink.close() && status == exit_ok) status = exit_usage;
    icv_close(cd);
    return status;
}
