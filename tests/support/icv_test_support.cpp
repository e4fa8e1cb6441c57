/*
 * Runs conversion functions on exact-size input and guarded output, and reports a broken calling
 * rule as text in the result's problem field instead of stopping. call() and reset() share
 * run_call(), which checks the moved pointers against the counts, while one_shot() has only counts
 * to check. convert() builds on call() and reset(): it feeds the input in chunks, calls again
 * after E2BIG, carries a cut character into the next chunk and gathers output and stops. The byte
 * helpers build test data from hex digits, ASCII or 16-bit units, and turn bytes back into
 * readable hex.
 */
#include "icv_test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace icvtest {

namespace {

constexpr unsigned char kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;
// Calls in a row without progress before a driver gives up.
constexpr int kStallLimit = 1000;

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An output area of room bytes followed by guard bytes.
std::vector<unsigned char> output_area(size_t room) {
    // The guard bytes also keep the vector non-empty at room 0, so the output pointer is not null
    // even then.
    return std::vector<unsigned char>(room + kGuardBytes, kGuard);
}

bool guard_intact(const std::vector<unsigned char> &area, size_t room) {
    return std::all_of(area.begin() + static_cast<std::ptrdiff_t>(room), area.end(),
                       [](unsigned char b) { return b == kGuard; });
}

bool failed_without_errno(const Call &c) {
    // errno is set to kUntouchedErrno before each call, so finding that value after a failure
    // means the function reported no reason.
    return c.result == kFailed && (c.err == 0 || c.err == kUntouchedErrno);
}

// The input copied into a buffer of exactly its size, so that a read past
// its end shows under ASan; never a null pointer, which would make a
// conversion call a reset.
struct Input {
    std::vector<char> buffer;
    explicit Input(std::string_view in) : buffer(in.begin(), in.end()) {}
    char *data() {
        static char no_input[1];
        return buffer.empty() ? no_input : buffer.data();
    }
};

// Shared by call() and reset(): runs fn with the given input pointer
// argument over an output area of room bytes followed by guard bytes.
Call run_call(const IconvFn &fn, char **inbuf, size_t *inleft, size_t room, ResetOut how) {
    std::vector<unsigned char> area = output_area(room);
    char *const out_start = reinterpret_cast<char *>(area.data());
    char *out = out_start;
    char *null_out = nullptr;
    size_t outleft = room;
    // ResetOut picks between a real buffer, a pointer to a null pointer, and no pointer at all. In
    // the last two cases out stays put, so the checks below require the output count to stay at
    // room.
    char **outbuf = how == ResetOut::buffer     ? &out
                    : how == ResetOut::null_ptr ? &null_out
                                                : nullptr;
    const char *const in_start = inbuf ? *inbuf : nullptr;
    const size_t inleft_before = inleft ? *inleft : 0;

    Call c;
    errno = kUntouchedErrno;
    c.result = fn(inbuf, inleft, outbuf, &outleft);
    // Read straight after the call, before anything else can change errno.
    c.err = errno;
    c.in_left = inleft ? *inleft : 0;
    c.out_left = outleft;

    const size_t moved_out = static_cast<size_t>(out - out_start);
    // The order matters: a pointer moved backwards wraps moved_out to a huge value, and out is
    // filled only once the range is known to be good. With room 10 and 4 bytes written, the count
    // must be 6.
    if (out < out_start || moved_out > room)
        c.problem = "output pointer moved outside the output area";
    else if (room - outleft != moved_out)
        c.problem = "output pointer and output count moved apart";
    else if (!guard_intact(area, room))
        c.problem = "bytes written beyond the output room";
    else
        c.out.assign(out_start, moved_out);

    // Skipped for a reset, which passes no input. A fault found here replaces one found on the
    // output side.
    if (inbuf && in_start) {
        const size_t moved_in = static_cast<size_t>(*inbuf - in_start);
        if (*inbuf < in_start || moved_in > inleft_before)
            c.problem = "input pointer moved outside the input";
        else if (inleft_before - *inleft != moved_in)
            c.problem = "input pointer and input count moved apart";
        else
            c.consumed = moved_in;
    }
    if (c.problem.empty() && failed_without_errno(c)) c.problem = "failure without errno";
    return c;
}

}  // namespace

std::string hex(std::string_view bytes, size_t max) {
    if (bytes.empty()) return "(empty)";
    std::string s;
    char buf[4];
    // The unsigned loop variable keeps a byte such as E9 from being sign-extended and printed as
    // more than two digits.
    for (unsigned char b : bytes.substr(0, max)) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!s.empty()) s += ' ';
        s += buf;
    }
    if (bytes.size() > max) s += " ...";
    return s;
}

Bytes bytes(std::string_view hex_text) {
    Bytes out;
    // Holds the first digit of a pair, or -1 between pairs. E9 gives 14 * 16 + 9 = 233. White
    // space is skipped even inside a pair.
    int high = -1;
    for (char c : hex_text) {
        if (c == ' ' || c == '\t' || c == '\n') continue;
        const int v = digit_value(c);
        if (v < 0) {
            std::fprintf(stderr, "icvtest::bytes: not a hex digit in \"%.*s\"\n",
                         static_cast<int>(hex_text.size()), hex_text.data());
            std::abort();
        }
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    if (high >= 0) {
        std::fprintf(stderr, "icvtest::bytes: odd number of digits in \"%.*s\"\n",
                     static_cast<int>(hex_text.size()), hex_text.data());
        std::abort();
    }
    return out;
}

Bytes ucs2(std::string_view ascii) {
    Bytes out;
    for (char c : ascii) {
        out += c;
        // Low byte first, so "AB" becomes 41 00 42 00; a zero high byte is right only because the
        // text is ASCII.
        out += '\0';
    }
    return out;
}

namespace {

template <typename Units>
Bytes little_endian_units(const Units &units) {
    Bytes out;
    for (unsigned u : units) {
        // Can only trigger for the vector overload, whose elements are wider than 16 bits. A unit
        // that passes is written low byte first: 20AC becomes AC 20.
        if (u > 0xFFFF) {
            std::fprintf(stderr, "icvtest::ucs2_units: %X is no 16-bit unit\n", u);
            std::abort();
        }
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

}  // namespace

Bytes ucs2_units(std::initializer_list<uint16_t> units) {
    return little_endian_units(units);
}

Bytes ucs2_units(const std::vector<unsigned> &units) {
    return little_endian_units(units);
}

Call call(const IconvFn &fn, std::string_view in, size_t room) {
    Input input(in);
    char *p = input.data();
    size_t left = in.size();
    // fn moves the local p and left; the caller learns of the progress through consumed and
    // in_left.
    return run_call(fn, &p, &left, room, ResetOut::buffer);
}

Call one_shot(const IconvstrFn &fn, std::string_view in, size_t room) {
    Input input(in);
    std::vector<unsigned char> area = output_area(room);
    size_t inlen = in.size();
    size_t outlen = room;

    Call c;
    errno = kUntouchedErrno;
    c.result = fn(input.data(), &inlen, reinterpret_cast<char *>(area.data()), &outlen);
    c.err = errno;
    c.in_left = inlen;
    c.out_left = outlen;
    // Grown counts are ruled out first, since the subtractions below would wrap. With room 10 and
    // 7 left over, out gets the first 3 bytes, also when the call failed.
    if (inlen > in.size())
        c.problem = "input count grew";
    else if (outlen > room)
        c.problem = "output count grew";
    else if (!guard_intact(area, room))
        c.problem = "bytes written beyond the output room";
    else if (failed_without_errno(c))
        c.problem = "failure without errno";
    if (c.problem.empty()) {
        c.consumed = in.size() - inlen;
        c.out.assign(reinterpret_cast<char *>(area.data()), room - outlen);
    }
    return c;
}

Call reset(const IconvFn &fn, size_t room, ResetOut how) {
    // The null input pointer is what makes the conversion call a reset.
    return run_call(fn, nullptr, nullptr, room, how);
}

Conversion convert(const IconvFn &fn, std::string_view input, const Feed &feed) {
    Conversion r;
    // start <= fed_end <= input.size() holds throughout; the bytes between the two are handed over
    // but not yet consumed.
    size_t start = 0;    // first byte not consumed
    size_t fed_end = 0;  // end of the bytes handed over so far
    size_t chunk = 0;
    auto room_for = [&](size_t pending_input) {
        // The default room grows with the pending input: 3 bytes give 352, and the final reset,
        // with none pending, gets 256.
        return feed.room ? feed.room() : 32 * pending_input + 256;
    };

    bool ended = false;
    bool first = true;
    // first lets an empty input still make one call.
    while (!ended && (first || fed_end < input.size())) {
        first = false;
        size_t n = input.size() - fed_end;
        // Once the listed chunks are used up, the rest goes in one piece: chunks 2 and 1 over 5
        // bytes end at 2, 3 and 5.
        if (chunk < feed.chunks.size()) n = std::min(n, feed.chunks[chunk++]);
        fed_end += n;

        int stalled = 0;
        for (;;) {
            // Starts at the first unconsumed byte, so the head of a cut character is passed again
            // together with the bytes that complete it.
            Call c = call(fn, input.substr(start, fed_end - start), room_for(fed_end - start));
            if (!c.problem.empty()) {
                r.problem = c.problem;
                r.consumed = start;
                return r;
            }
            r.out += c.out;
            start += c.consumed;
            if (c.result != kFailed) {
                if (c.in_left != 0) {
                    r.problem = "success with input left";
                    r.consumed = start;
                    return r;
                }
                r.non_id += c.result;
                break;
            }
            // Each failed call is noted with the input offset and output size reached, including
            // those that are resumed.
            r.stops.push_back({c.err, start, r.out.size()});
            if (c.err == E2BIG) {
                // Any byte consumed or written clears the counter, so a small room may need many
                // calls without counting as a stall.
                stalled = c.consumed == 0 && c.out.empty() ? stalled + 1 : 0;
                if (stalled > kStallLimit) {
                    r.problem = "E2BIG without progress, again and again";
                    r.consumed = start;
                    return r;
                }
                continue;
            }
            // The rest of a cut-short character comes with the next chunk.
            if (c.err == EINVAL && fed_end < input.size()) break;
            r.end_err = c.err;
            ended = true;
            break;
        }
    }
    // Set before the reset, so its early returns already carry the right value.
    r.consumed = start;

    // Also runs after a conversion error ended the loop above, and its output is added to the same
    // result.
    if (feed.final_reset) {
        int stalled = 0;
        for (;;) {
            Call c = reset(fn, room_for(0));
            if (!c.problem.empty()) {
                r.problem = "reset: " + c.problem;
                return r;
            }
            r.out += c.out;
            if (c.result != kFailed) break;
            r.stops.push_back({c.err, start, r.out.size()});
            if (c.err != E2BIG) {
                r.problem = std::string("reset failed with ") + std::strerror(c.err);
                return r;
            }
            // Counts each E2BIG, even one that wrote something, so a reset gets at most
            // kStallLimit retries.
            if (++stalled > kStallLimit) {
                r.problem = "reset: E2BIG again and again";
                return r;
            }
        }
    }
    return r;
}

}  // namespace icvtest
