// Streaming keeps a character cut by a read for the next read and grows the
// output buffer only for a character whose output does not fit; one-shot
// maps or reads each input whole and makes one call. Both find the length
// of an illegal sequence by asking the module.

#include "converter.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "generic_iconv.h"
#include "icvconv_common.h"
#include "non_identical_report.h"
#include "position_tracker.h"
#include "progress_line.h"
#include "whole_input.h"

namespace icvconv {

namespace {

// Room after the read size for the unconsumed tail of a character cut by a
// read; no encoding has characters anywhere near this long.
constexpr size_t tail_slack = 256;
// Output growth stops here: a single character's output beyond this means
// a broken module, not a small buffer.
constexpr size_t max_output_buffer = 1 << 20;

std::string hex_bytes(const unsigned char *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

class converter {
  public:
    converter(const options &o, const input_files &inputs, icv_t cd)
        : o_(o),
          inputs_(inputs.files()),
          cd_(cd),
          tracker_(unit_of(o.from), little_endian(o.from)),
          non_identical_(o.to, o.from, handle_flags(o), unit_of(o.from)),
          in_(o.read_size + tail_slack),
          out_(o.write_size) {}

    ~converter() {
        if (probe_ != ICV_FAILED) icv_close(probe_);
    }

    conversion_outcome run(output_sink &sink) {
        sink_ = &sink;
        if (o_.progress) progress_.start(o_.inputs);
        int status = o_.one_shot ? run_one_shot() : run_streaming();
        const bool stopped = status != exit_ok;
        progress_.update(tracker_.offset(), true);
        if (non_identical_.any() && status != exit_usage) {
            if (!o_.non_identical_given) {
                if (!o_.silent) non_identical_.print();
                if (status == exit_ok) status = exit_conversion;
            } else if (o_.non_identical == TRANSLIT_NON_ID && !o_.silent &&
                       icv_can_transliterate(cd_) == 0) {
                non_identical_.print_untransliterated();
            }
        }
        return {status, stopped};
    }

  private:
    // What the streaming handle was opened with; the report's search for the
    // first unconvertible character uses the same (a one-shot replacement
    // policy is the streaming one as well).
    static int handle_flags(const options &o) { return o.illegal | o.restore; }

    static int unit_of(const std::string &from) {
        return binary_encoding(icv_canonical_name(from.c_str())) ? 2 : 1;
    }
    static bool little_endian(const std::string &from) {
        std::string c = icv_canonical_name(from.c_str());
        return c.size() < 2 || strcasecmp(c.c_str() + c.size() - 2, "BE") != 0;
    }

    // --verbose: "FILE:" on standard error as each input begins, as iconv
    // writes it.
    void announce(const input_file &f) {
        if (o_.verbose) std::fprintf(stderr, "%s:\n", display_name(f.name).c_str());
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
        for (const input_file &f : inputs_) {
            const std::string &name = f.name;
            announce(f);
            tracker_.add_file(tracker_.offset() + have);
            int status = -1;
            while (status < 0) {
                size_t room = std::min(o_.read_size, in_.size() - have);
                ssize_t n = read_some(f.fd, name, in_.data() + have, room);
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
            // An output that cannot take the held characters is an I/O
            // error, whatever stopped the conversion.
            if (status >= 0) return status != exit_conversion || flush_held() ? status : exit_usage;
        }
        if (have > 0) {
            report_position("incomplete character at end of input",
                            reinterpret_cast<unsigned char *>(in_.data()), have);
            return flush_held() ? exit_conversion : exit_usage;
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
            advance(reinterpret_cast<unsigned char *>(start), in - start,
                    non_identical_bytes(cd_, r));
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

    // Moves the position over n converted bytes at p, of which non_id had no
    // equivalent; the position of the run's first such character is kept.
    void advance(const unsigned char *p, size_t n, uint64_t non_id) {
        // With a policy chosen nobody asks where they were.
        size_t first = non_identical_.note(p, n, non_id, !o_.non_identical_given);
        if (first < n) {
            tracker_.advance(p, first);
            std::string file;
            std::string where =
                describe_position(p + first, std::min<size_t>(n - first, unit_of(o_.from)), file);
            non_identical_.set_first_position(file, where);
            tracker_.advance(p + first, n - first);
        } else {
            tracker_.advance(p, n);
        }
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
        std::string file;
        std::string where = describe_position(bytes, n, file);
        std::fprintf(stderr, "%s: %s: %s %s%s%s\n", prog, file.c_str(), what, where.c_str(),
                     hint ? "; " : "", hint ? hint : "");
    }

    // "at byte B (line L, column C): XX XX" for the n bytes at the current
    // position, and the name of the file they are in.
    std::string describe_position(const unsigned char *bytes, size_t n, std::string &file) {
        size_t index;
        uint64_t line, column;
        tracker_.locate(index, line, column);
        file = display_name(inputs_[index].name);
        char head[96];
        std::snprintf(head, sizeof head,
                      "at byte %" PRIu64 " (line %" PRIu64 ", column %" PRIu64 "): ",
                      tracker_.offset(), line, column);
        return head + hex_bytes(bytes, n);
    }

    // The length of the illegal sequence at p, found by asking the module:
    // the shortest prefix that a discarding handle swallows whole without
    // output. Modules do not report it otherwise.
    size_t sequence_length(const unsigned char *p, size_t avail) {
        if (probe_ == ICV_FAILED)
            probe_ = icv_open_flags(o_.to.c_str(), o_.from.c_str(), DISCARD_ILLEGAL);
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
        for (const input_file &f : inputs_) {
            announce(f);
            whole_input data;
            if (!data.load(f)) return exit_usage;
            tracker_.add_file(tracker_.offset());
            if (int status = convert_whole(data); status >= 0) return status;
        }
        return exit_ok;
    }

    size_t one_shot(char *in, size_t *inlen, output_area &out, size_t *outlen) {
        return icv_string(o_.to.c_str(), o_.from.c_str(), in, inlen, out.data(), outlen,
                          o_.illegal | (o_.skip_nul ? STR_SKIP_NUL : 0));
    }

    // A one-shot call that stopped gives no count of the characters without
    // an equivalent before its stop: the bytes it consumed are converted
    // again for it, into the output area, whose bytes are already written.
    uint64_t non_identical_before_stop(whole_input &data, size_t consumed, output_area &out) {
        if (consumed == 0) return 0;
        size_t inlen = consumed, outlen = out.size();
        size_t r = one_shot(data.data(), &inlen, out, &outlen);
        return r == static_cast<size_t>(-1) ? 0 : r;
    }

    int convert_whole(whole_input &data) {
        if (data.size() == 0) return -1;
        // In the one-shot modes (stop or "?" for illegal input) no input byte
        // of this project's pairs gives more than two bytes of output. A
        // module that needs more gets a larger area and a new call: a
        // one-shot call keeps no state.
        output_area out;
        size_t size = data.size() * 2 + 64;
        while (true) {
            if (!out.reserve(size)) {
                message("no memory for %zu bytes of one-shot output: %s", size,
                        std::strerror(errno));
                return exit_usage;
            }
            size_t inlen = data.size(), outlen = out.size();
            size_t r = one_shot(data.data(), &inlen, out, &outlen);
            int err = errno;
            if (r == static_cast<size_t>(-1) && err == E2BIG && size < data.size() * 64) {
                size *= 2;
                continue;
            }
            size_t consumed = data.size() - inlen;
            if (!sink_->write(out.data(), out.size() - outlen)) return exit_usage;
            auto *bytes = reinterpret_cast<unsigned char *>(data.data());
            const bool stopped = r == static_cast<size_t>(-1);
            advance(bytes, consumed, stopped ? non_identical_before_stop(data, consumed, out) : r);
            if (!stopped) {
                if (inlen == 0) return -1;
                report_position("one-shot conversion stopped at NUL", bytes + consumed,
                                std::min<size_t>(inlen, unit_of(o_.from)),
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
    const std::vector<input_file> &inputs_;
    icv_t cd_;
    icv_t probe_ = ICV_FAILED;
    output_sink *sink_ = nullptr;
    position_tracker tracker_;
    non_identical_report non_identical_;
    progress_line progress_;
    std::vector<char> in_;
    std::vector<char> out_;
};

}  // namespace

conversion_outcome convert_inputs(const options &o, const input_files &inputs, icv_t cd,
                                  output_sink &sink) {
    converter conv(o, inputs, cd);
    return conv.run(sink);
}

}  // namespace icvconv
