// Every result of the fast engine must be the plain engine's: the same
// return, errno, pointer movements, bytes and handle state after every call,
// whatever the flags, the input, the splits and the output rooms.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "MS-CP949.h"
#include "UCS-2.h"
#include "cp949_ucs2le_run.h"
#include "engine_internal.h"
#include "generic_iconv.h"
#include "icv_test_support.h"

namespace {

struct handle {
    generic_iconv_state *st;
    explicit handle(uint32_t flags, bool one_shot) {
        st = static_cast<generic_iconv_state *>(_icv_open_attr(static_cast<int>(flags), nullptr));
        st->via_iconvstr = one_shot ? 1 : 0;
    }
    ~handle() { _icv_close(st); }
};

struct call_result {
    size_t ret;
    int err;
    size_t consumed;
    std::string written;
    // Handle state after the call.
    int32_t st_err;
    uint64_t non_id;
    std::vector<uint32_t> pending;
    uint32_t udata;
};

bool operator==(const call_result &a, const call_result &b) {
    return a.ret == b.ret && a.err == b.err && a.consumed == b.consumed && a.written == b.written &&
           a.st_err == b.st_err && a.non_id == b.non_id && a.pending == b.pending &&
           a.udata == b.udata;
}

std::ostream &operator<<(std::ostream &os, const call_result &r) {
    os << "ret " << static_cast<long>(r.ret) << " errno " << r.err << " consumed " << r.consumed
       << " wrote " << r.written.size() << " bytes, pending " << r.pending.size() << " udata 0x"
       << std::hex << r.udata << std::dec;
    return os;
}

// One call on a handle through fn, by the shared driver, which checks the
// pointer and count accounting and the bytes past the room; a null input
// makes it a reset.
call_result call_through(generic_iconv_state *st, const icvtest::IconvFn &fn,
                         const std::string *input, size_t room) {
    const icvtest::Call c = input ? icvtest::call(fn, *input, room) : icvtest::reset(fn, room);
    EXPECT_EQ(c.problem, "");
    return {c.result,
            c.err,
            c.consumed,
            c.out,
            st->err,
            st->non_id_count,
            std::vector<uint32_t>(st->pending, st->pending + st->pending_count),
            *static_cast<uint32_t *>(st->to_enc_udata)};
}

// One call through the fast run given or (null) the plain engine alone.
call_result call(generic_iconv_state *st, fast_run_fn run, const std::string *input, size_t room) {
    const icvtest::IconvFn fn = [st, run](char **in, size_t *inleft, char **out, size_t *outleft) {
        return generic_iconv_with(st, in, inleft, out, outleft, run);
    };
    return call_through(st, fn, input, room);
}

// Pieces that exercise every branch of both engines.
std::string random_piece(std::mt19937 &rng) {
    static const char *const kPieces[] = {
        "IL--",     "NI--",     "IL--4",    "NI--a",    "IL-",      "I",        "N",
        "L",        "-",        "4",        "1",        "F",        "f",        "G",
        "\x00",     "\xB0\xA1", "\xC9\xA1", "\xFE\xFE", "\x81\x41", "\xC6\x52", "\xA1\x41",
        "\xB0\x20", "\x81\x5B", "\xC7\x41", "\xFF\x41", "\xA2\xE6", "\x80\x41", "\xAD\xA1",
        "\xB0",     "\xFF",     " ",        "\n",       "abc",
    };
    static const size_t kLengths[] = {4, 4, 5, 5, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                      2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 3};
    const size_t n = sizeof(kLengths) / sizeof(kLengths[0]);
    switch (rng() % 6) {
        case 0: {  // a long ASCII run, for the sixteen-byte windows
            std::string s(16 + rng() % 40, 'x');
            for (char &c : s) c = static_cast<char>('a' + rng() % 26);
            return s;
        }
        case 1: {  // a long run of mapped double-byte characters
            std::string s;
            for (int i = 0, k = 8 + rng() % 30; i < k; ++i) {
                s += static_cast<char>(0xB0 + rng() % 0x19);
                s += static_cast<char>(0xA1 + rng() % 0x5E);
            }
            return s;
        }
        default: {
            const size_t k = rng() % n;
            return std::string(kPieces[k], kLengths[k]);
        }
    }
}

// Every variant of the fast run this machine executes: the one chosen at
// load time first, then the baseline and the plain C++ ones.
std::vector<fast_run_fn> fast_runs() {
    fast_run_fn v[8];
    const size_t n = cp949_to_ucs2le_run_variants(v, 8);
    return std::vector<fast_run_fn>(v, v + n);
}

const uint32_t kFlagSets[] = {
    0,
    UNHEX_ILLEGAL,
    UNHEX_NON_ID,
    UNHEX_ILLEGAL | UNHEX_NON_ID,
    DISCARD_ILLEGAL,
    STR_REPLACE_ILLEGAL,
    HEX_ILLEGAL,
    HEX_ILLEGAL | UNHEX_ILLEGAL,
    STR_REPLACE_ILLEGAL | UNHEX_NON_ID | STR_SKIP_NUL,
    DISCARD_ILLEGAL | UNHEX_ILLEGAL | UNHEX_NON_ID,
};

TEST(FastRun, AgreesWithThePlainEngineCallForCall) {
    std::mt19937 rng(20261220);
    const std::vector<fast_run_fn> runs = fast_runs();
    for (int round = 0; round < 4000; ++round) {
        const fast_run_fn run = runs[static_cast<size_t>(round) % runs.size()];
        const uint32_t flags = kFlagSets[rng() % (sizeof(kFlagSets) / sizeof(kFlagSets[0]))];
        const bool one_shot = rng() % 4 == 0;
        std::string text;
        for (int i = 0, k = 1 + rng() % 12; i < k; ++i) text += random_piece(rng);

        handle fast(flags, one_shot), plain(flags, one_shot);
        size_t pos = 0;
        std::string carried;
        for (int step = 0; step < 200 && (pos < text.size() || !carried.empty()); ++step) {
            const size_t take = std::min(text.size() - pos, size_t{1} + rng() % 24);
            const std::string input = carried + text.substr(pos, take);
            pos += take;
            const size_t room = rng() % 3 == 0 ? rng() % 4 : rng() % 96;
            const call_result a = call(fast.st, run, &input, room);
            const call_result b = call(plain.st, nullptr, &input, room);
            ASSERT_EQ(a, b) << "round " << round << " step " << step;
            carried = input.substr(a.consumed);
            if (a.ret == icvtest::kFailed && a.err == EILSEQ) {
                // Go on as a caller that switches to dropping bad input would.
                int on = 1;
                _icv_iconvctl(fast.st, CTL_SET_DISCARD, &on);
                _icv_iconvctl(plain.st, CTL_SET_DISCARD, &on);
            }
        }
        const call_result a = call(fast.st, run, nullptr, 16);
        const call_result b = call(plain.st, nullptr, nullptr, 16);
        ASSERT_EQ(a, b) << "reset, round " << round;
    }
}

// Every one- and two-byte input, alone and followed by ASCII (in the last
// bytes, and into a whole window), in one call.
TEST(FastRun, AgreesOnEveryByteAndPair) {
    for (fast_run_fn run : fast_runs())
        for (uint32_t flags : {0u, static_cast<uint32_t>(UNHEX_ILLEGAL | UNHEX_NON_ID)}) {
            for (bool one_shot : {false, true}) {
                for (unsigned v = 0; v < 0x10000; ++v) {
                    if (v >= 0x100 && (v >> 8) < 0x80) continue;
                    std::string input = v < 0x100 ? std::string(1, static_cast<char>(v))
                                                  : std::string{static_cast<char>(v >> 8),
                                                                static_cast<char>(v & 0xFF)};
                    for (const std::string &tail :
                         {std::string(), std::string(20, 'z'), std::string(70, 'z')}) {
                        const std::string text = input + tail;
                        handle fast(flags, one_shot), plain(flags, one_shot);
                        const call_result a = call(fast.st, run, &text, 64);
                        const call_result b = call(plain.st, nullptr, &text, 64);
                        ASSERT_EQ(a, b) << "input 0x" << std::hex << v << " flags 0x" << flags;
                    }
                }
            }
        }
}

}  // namespace

namespace {

// n double-byte Hangul syllables of KS X 1001, all mapped.
std::string hangul(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += static_cast<char>(0xB0 + i % 0x19);
        s += static_cast<char>(0xA1 + (i * 7) % 0x5E);
    }
    return s;
}

// One text through every step of the windows: ASCII runs short, medium and
// long (inside a window and at its start), prose-like words, runs of high
// bytes of odd length ended by a trail below 0x80, escape openers as trails
// and as characters, a whole escape in the window after a long run of
// Hangul, NUL, a pair without a character late in a run of Hangul, and at
// the end more such pairs.
std::string window_fixture() {
    std::string s = "<div class=\"nav-item\" id=\"n98389\"><p>";  // long ASCII
    s += hangul(3) + " " + hangul(2) + ", " + hangul(40) + "abc" + hangul(5);
    s += "\x81\x41\x81\x49\xB0\xA1\x81"
         "A"
         "\xC6\x52\xA1\x41";  // odd runs, trail 'I'
    s += " IL--4" + hangul(2) + "NI--" + std::string(1, '\0') + hangul(40) + "IL--7F" + hangul(30);
    s +=
        "</span></div>\n" + hangul(1) + std::string(70, 'z') + hangul(20) + "\xA2\xE6" + hangul(33);
    s += "\xC9\xA1\xFE\xFE"
         "\xA2\xE6"
         "tail";
    return s;
}

// The fixture behind 0 to 64 ASCII bytes, so that every part of it meets
// every offset of a window, cut after every byte, in one call with room for
// all; and whole, with every room up to all of it.
TEST(FastRun, AgreesAtEveryWindowOffsetAndCut) {
    const std::string fixture = window_fixture();
    for (fast_run_fn run : fast_runs()) {
        for (uint32_t flags : {0u, static_cast<uint32_t>(UNHEX_ILLEGAL | UNHEX_NON_ID)}) {
            for (bool one_shot : {false, true}) {
                for (size_t shift = 0; shift <= 64; ++shift) {
                    const std::string text = std::string(shift, 'a') + fixture;
                    for (size_t len = 0; len <= text.size(); ++len) {
                        const std::string input = text.substr(0, len);
                        handle fast(flags, one_shot), plain(flags, one_shot);
                        const call_result a = call(fast.st, run, &input, 2 * len + 2);
                        const call_result b = call(plain.st, nullptr, &input, 2 * len + 2);
                        ASSERT_EQ(a, b) << "shift " << shift << " cut " << len << " flags 0x"
                                        << std::hex << flags;
                    }
                    for (size_t room = 0; room <= 2 * text.size(); room += 1 + room / 64) {
                        handle fast(flags, one_shot), plain(flags, one_shot);
                        const call_result a = call(fast.st, run, &text, room);
                        const call_result b = call(plain.st, nullptr, &text, room);
                        ASSERT_EQ(a, b) << "shift " << shift << " room " << room << " flags 0x"
                                        << std::hex << flags;
                    }
                }
            }
        }
    }
}

// A text longer than the caches hold, where the windows ask for memory
// ahead, ended by the fixture: with room for all, and with room that runs
// out halfway.
TEST(FastRun, AgreesOnALongInput) {
    std::string text;
    while (text.size() < (size_t{3} << 19))
        text += "<div class=\"content\"><span>" + hangul(40) + " " + hangul(3) + "</span></div>\n";
    text += window_fixture();
    for (fast_run_fn run : fast_runs())
        for (size_t room : {2 * text.size() + 2, text.size()}) {
            handle fast(0, false), plain(0, false);
            const call_result a = call(fast.st, run, &text, room);
            const call_result b = call(plain.st, nullptr, &text, room);
            ASSERT_EQ(a, b) << "room " << room;
        }
}

// One call through the fast run given, its output first placed offset bytes
// past a cache line's start and then handed to the shared driver.
call_result call_placed(generic_iconv_state *st, fast_run_fn run, const std::string &input,
                        size_t room, size_t offset) {
    std::vector<char> area(room + 2 * 64, '\xA5');  // not zeros: every unit must be written
    char *const placed =
        area.data() + (64 - reinterpret_cast<uintptr_t>(area.data()) % 64) + offset;
    const icvtest::IconvFn fn = [&](char **in, size_t *inleft, char **out, size_t *outleft) {
        char *p = placed;
        size_t left = *outleft;
        const size_t r = generic_iconv_with(st, in, inleft, &p, &left, run);
        const int err = errno;
        memcpy(*out, placed, static_cast<size_t>(p - placed));
        *out += p - placed;
        *outleft = left;
        errno = err;
        return r;
    };
    return call_through(st, fn, &input, room);
}

// Stretches of ASCII of every length up to thousands of bytes between
// Hangul, escapes and openers, so long that the run widens them past the
// caches, with the fixture at the end: into outputs at even and odd
// distances from a line's start, with room for all and with room that runs
// out inside a stretch.
TEST(FastRun, AgreesWhereAsciiPassesTheCaches) {
    std::mt19937 rng(20261221);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz IN";
    std::string text;
    while (text.size() < cp949_to_ucs2le_stream_output / 2 + 65536) {
        // Half of the stretches without the escape openers, which the run
        // widens past the caches up to the escape that follows them.
        const size_t letters = sizeof(kLetters) - (rng() % 2 ? 1 : 3);
        for (size_t i = 0, n = rng() % 3000; i < n; ++i) text += kLetters[rng() % letters];
        static const char *const kBetween[] = {"IL--4", "IL--41", "NI--B0"};
        text += rng() % 4 == 0 ? std::string(kBetween[rng() % 3]) : hangul(1 + rng() % 5);
    }
    text += window_fixture();
    const size_t cut_room = cp949_to_ucs2le_stream_output + 24691;  // odd, short of the end
    for (uint32_t flags : {0u, static_cast<uint32_t>(UNHEX_ILLEGAL | UNHEX_NON_ID)})
        for (size_t room : {2 * text.size() + 2, cut_room}) {
            handle plain(flags, false);
            const call_result expected = call(plain.st, nullptr, &text, room);
            ASSERT_EQ(expected.err == E2BIG, room == cut_room);
            for (fast_run_fn run : fast_runs())
                for (size_t offset : {0, 16, 62, 1}) {
                    handle fast(flags, false);
                    ASSERT_EQ(call_placed(fast.st, run, text, room, offset), expected)
                        << "flags 0x" << std::hex << flags << std::dec << " room " << room
                        << " offset " << offset;
                }
        }
}

// Where the run widens ASCII past the caches and one Hangul character
// stands within two windows of where the room runs out: the run stops at
// the room, with every unit in it and nothing past it, wherever the output
// starts in a line. (One output area for all: fresh ones of this size make
// the test wait on the kernel.)
TEST(FastRun, StopsAtTheRoomWhereAsciiPassesTheCaches) {
    const size_t room = cp949_to_ucs2le_stream_output + 131072;
    std::string text(room / 2 + 4096, 'a');
    std::string units(room, '\0');
    for (size_t i = 0; i < room; i += 2) units[i] = 'a';
    std::vector<char> area(room + 3 * 64);
    char *const line = area.data() + (64 - reinterpret_cast<uintptr_t>(area.data()) % 64);
    const std::string guard(64, '\xEE');
    const fast_run_fn run = fast_runs()[0];  // the one the module chose
    for (size_t at = room / 2 - 2 * 64 - 8; at < room / 2; ++at) {
        text.replace(at, 2, "\xB0\xA1");  // U+AC00
        units.replace(2 * at, 2, std::string("\x00\xAC", 2));
        for (size_t offset : {0, 16, 62}) {
            SCOPED_TRACE("Hangul at " + std::to_string(at) + ", output at line offset " +
                         std::to_string(offset));
            char *const start = line + offset;
            memcpy(start + room, guard.data(), guard.size());
            handle fast(0, false);
            char *in = text.data(), *out = start;
            size_t inleft = text.size(), outleft = room;
            errno = 0;
            ASSERT_EQ(generic_iconv_with(fast.st, &in, &inleft, &out, &outleft, run),
                      static_cast<size_t>(-1));
            ASSERT_EQ(errno, E2BIG);
            ASSERT_EQ(static_cast<size_t>(in - text.data()), room / 2 + 1);
            ASSERT_EQ(inleft, text.size() - (room / 2 + 1));
            ASSERT_TRUE(out == start + room && outleft == 0);
            ASSERT_EQ(std::string(start + room, guard.size()), guard) << "written past the room";
            ASSERT_EQ(memcmp(start, units.data(), room), 0);
        }
        text.replace(at, 2, "aa");
        units.replace(2 * at, 2, std::string("a\0", 2));
    }
}

// One call through the fast run given on input that is followed in memory
// by trail bytes, which a read past its end would pair with a last lead.
call_result call_before_trails(generic_iconv_state *st, fast_run_fn run, const std::string &input) {
    std::string area = input + std::string(2 * 64, '\xA1');
    const icvtest::IconvFn fn = [&](char **in, size_t *inleft, char **out, size_t *outleft) {
        char *const start = area.data() + (input.size() - *inleft);
        char *p = start;
        const size_t r = generic_iconv_with(st, &p, inleft, out, outleft, run);
        *in += p - start;
        return r;
    };
    return call_through(st, fn, &input, 2 * input.size() + 2);
}

// Every length up to three windows ending in a lead without its trail,
// behind every count of Hangul characters, spread among the ASCII or
// before it.
std::vector<std::string> inputs_ending_in_a_lead() {
    std::vector<std::string> inputs;
    for (size_t len = 1; len <= 3 * 64 + 2; ++len)
        for (size_t pairs = 0; 2 * pairs <= len - 1; ++pairs)
            for (bool spread : {true, false}) {
                const size_t ascii = len - 1 - 2 * pairs;
                std::string input;
                for (size_t i = 0, placed = 0; i < pairs + ascii; ++i) {
                    const bool pair =
                        spread ? (i + 1) * pairs / (pairs + ascii) > placed : i < pairs;
                    input += pair ? hangul(1) : "a";
                    placed += pair;
                }
                inputs.push_back(input + "\xB0");
            }
    return inputs;
}

// What lies past the input is never read.
TEST(FastRun, ReadsNothingPastTheInput) {
    for (const std::string &input : inputs_ending_in_a_lead())
        for (fast_run_fn run : fast_runs()) {
            handle fast(0, false), plain(0, false);
            const call_result a = call_before_trails(fast.st, run, input);
            const call_result b = call(plain.st, nullptr, &input, 2 * input.size() + 2);
            ASSERT_EQ(a, b) << icvtest::hex(input);
            ASSERT_EQ(b.err, EINVAL) << icvtest::hex(input);
        }
}

// Memory whose second page cannot be read.
class unreadable_after {
  public:
    unreadable_after() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        void *map =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        map_ = static_cast<char *>(map);
        ok_ = mprotect(map_ + page_, page_, PROT_NONE) == 0;
    }
    ~unreadable_after() {
        if (map_ != nullptr) munmap(map_, 2 * page_);
    }
    bool ok() const { return ok_; }
    unreadable_after(const unreadable_after &) = delete;
    unreadable_after &operator=(const unreadable_after &) = delete;

    // A copy of input that ends where the unreadable page begins.
    char *place(const std::string &input) {
        char *const at = map_ + page_ - input.size();
        memcpy(at, input.data(), input.size());
        return at;
    }

  private:
    size_t page_;
    char *map_ = nullptr;
    bool ok_ = false;
};

// The same inputs, whole or cut before their last lead, ending just before
// a page that cannot be read: a load past the end faults even where its
// value is dropped, which a comparison cannot show, nor ASan for a masked
// vector load.
TEST(FastRun, LoadsNothingPastTheInput) {
    unreadable_after memory;
    ASSERT_TRUE(memory.ok());
    fast_one_shot_fn shortcuts[8];
    const size_t shortcut_count = cp949_to_ucs2le_one_shot_variants(shortcuts, 8);
    std::string out(8 * 64, '\0');
    for (const std::string &whole : inputs_ending_in_a_lead())
        for (const std::string &input : {whole, whole.substr(0, whole.size() - 1)}) {
            if (input.empty()) continue;
            for (fast_run_fn run : fast_runs()) {
                handle fast(0, false);
                char *in = memory.place(input), *op = out.data();
                size_t inleft = input.size(), outleft = out.size();
                generic_iconv_with(fast.st, &in, &inleft, &op, &outleft, run);
                ASSERT_EQ(inleft, input.size() == whole.size() ? 1u : 0u) << icvtest::hex(input);
            }
            for (size_t v = 0; v < shortcut_count; ++v)
                shortcuts[v](memory.place(input), input.size(), out.data(), out.size());
        }
}

// Short inputs for the shortcuts: every byte and pair alone and behind
// ASCII, and every piece of up to 33 bytes of the window fixture.
std::vector<std::string> short_inputs() {
    std::vector<std::string> inputs;
    for (unsigned v = 0; v < 0x10000; ++v) {
        if (v >= 0x100 && (v >> 8) < 0x80) continue;
        const std::string input =
            v < 0x100 ? std::string(1, static_cast<char>(v))
                      : std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
        inputs.push_back(input);
        inputs.push_back(std::string(20, 'z') + input);
    }
    const std::string fixture = window_fixture();
    for (size_t at = 0; at < fixture.size(); ++at)
        for (size_t len = 1; len <= 33 && at + len <= fixture.size(); ++len)
            inputs.push_back(fixture.substr(at, len));
    return inputs;
}

// Rooms for all of an input, for one unit less and for none.
std::vector<size_t> short_rooms(const std::string &input) {
    return {2 * input.size(), 2 * input.size() - 2, 0};
}

// Where the registers for them are at hand, the shortcuts take plain text.
void expect_taken_where_available(size_t taken, size_t inputs) {
    if (__builtin_cpu_supports("avx512vbmi2")) {
        EXPECT_GT(taken, inputs / 4);
    }
}

// Each variant of the one-shot shortcut either converts a whole input as
// the plain engine's one-shot conversion does, or declines and writes
// nothing; and each takes plain text.
TEST(FastShortcuts, OneShotWritesWhatTheEngineWritesOrDeclines) {
    const std::vector<std::string> inputs = short_inputs();
    constexpr char kUntouched = '\xEE';
    fast_one_shot_fn variants[8];
    const size_t count = cp949_to_ucs2le_one_shot_variants(variants, 8);
    for (size_t v = 0; v < count; ++v) {
        size_t taken = 0;
        for (const std::string &input : inputs)
            for (size_t room : short_rooms(input)) {
                // A read past the input shows under ASan.
                std::vector<char> in(input.begin(), input.end());
                std::string out(room + 16, kUntouched);
                const size_t written = variants[v](in.data(), in.size(), out.data(), room);
                const std::string rest = out.substr(written);
                ASSERT_EQ(rest, std::string(rest.size(), kUntouched))
                    << "variant " << v << " " << icvtest::hex(input);
                if (written == 0) continue;
                ++taken;
                handle plain(0, true);
                const call_result ref = call(plain.st, nullptr, &input, room);
                ASSERT_EQ(ref.ret, 0u) << "variant " << v << " " << icvtest::hex(input);
                ASSERT_EQ(ref.consumed, input.size())
                    << "variant " << v << " " << icvtest::hex(input);
                ASSERT_EQ(out.substr(0, written), ref.written)
                    << "variant " << v << " " << icvtest::hex(input);
            }
        EXPECT_GT(taken, inputs.size() / 4) << "variant " << v;
    }
}

// A call on a handle, which tries the shortcut for short inputs first, ends
// as the plain engine's call does, whatever the flags, on a fresh handle and
// after a failed call; and the shortcut itself takes plain text.
TEST(FastShortcuts, HandleCallsAgreeWithThePlainEngine) {
    const std::vector<std::string> inputs = short_inputs();
    const std::string illegal = "\x80\x41";
    size_t taken = 0;
    for (uint32_t flags : {0u, static_cast<uint32_t>(UNHEX_ILLEGAL | UNHEX_NON_ID)})
        for (const std::string &input : inputs)
            for (size_t room : short_rooms(input)) {
                handle fast(flags, false), plain(flags, false);
                const icvtest::IconvFn fn = [&fast](char **in, size_t *inleft, char **out,
                                                    size_t *outleft) {
                    return _icv_iconv(fast.st, in, inleft, out, outleft);
                };
                const bool after_failure = input.size() % 2 == 0;  // half of them
                if (after_failure) {
                    ASSERT_EQ(call_through(fast.st, fn, &illegal, 8).err, EILSEQ);
                    ASSERT_EQ(call(plain.st, nullptr, &illegal, 8).err, EILSEQ);
                }
                const call_result a = call_through(fast.st, fn, &input, room);
                const call_result b = call(plain.st, nullptr, &input, room);
                ASSERT_EQ(a, b) << icvtest::hex(input) << " room " << room << " flags 0x"
                                << std::hex << flags << (after_failure ? ", after EILSEQ" : "");
                std::string out(room, '\0');
                handle direct(flags, false);
                taken += cp949_to_ucs2le_short(direct.st, input.data(), input.size(), out.data(),
                                               room) != 0;
            }
    expect_taken_where_available(taken, 2 * inputs.size());
}

// Plain ASCII up to where the room runs out, into outputs at every even
// distance from a line's start: the stores that pass the caches stop at the
// room, whatever units are left when the last whole window does not fit.
TEST(FastRun, StopsAtTheRoomOfPlainAsciiPastTheCaches) {
    const size_t room = cp949_to_ucs2le_stream_output + 131072;  // a multiple of a line
    const std::string text(room / 2 + 4096, 'a');
    std::vector<char> area(room + 3 * 64);
    char *const line = area.data() + (64 - reinterpret_cast<uintptr_t>(area.data()) % 64);
    const std::string guard(64, '\xEE');
    const fast_run_fn run = fast_runs()[0];
    for (size_t offset = 0; offset < 64; offset += 2) {
        SCOPED_TRACE("output at line offset " + std::to_string(offset));
        char *const start = line + offset;
        memcpy(start + room, guard.data(), guard.size());
        handle fast(0, false);
        char *in = const_cast<char *>(text.data()), *out = start;
        size_t inleft = text.size(), outleft = room;
        ASSERT_EQ(generic_iconv_with(fast.st, &in, &inleft, &out, &outleft, run),
                  static_cast<size_t>(-1));
        ASSERT_EQ(errno, E2BIG);
        ASSERT_EQ(static_cast<size_t>(in - text.data()), room / 2);
        ASSERT_TRUE(out == start + room && outleft == 0);
        ASSERT_EQ(std::string(start + room, guard.size()), guard) << "written past the room";
    }
}

// A pair without a character, a lone lead, or a careful byte at every
// character of a run of Hangul that no ASCII cuts short (so at every place of
// a step's characters and of a lead step's leads), with policies that stop
// there and that go on past it.
TEST(FastRun, AgreesWhereARunOfHangulMeetsAnOddCharacter) {
    static const char *const kOdd[] = {"\xA2\xE6", "\x80\x41", "\xC7\x41", "\xFF\xA1",
                                       "\xB0\x20", "\xC9\xFF", "IL--41"};
    for (fast_run_fn run : fast_runs())
        for (const char *odd : kOdd)
            for (uint32_t flags : {0u, static_cast<uint32_t>(DISCARD_ILLEGAL),
                                   static_cast<uint32_t>(UNHEX_ILLEGAL | HEX_ILLEGAL)})
                for (int before = 0; before <= 64; ++before) {
                    const std::string text = hangul(before) + odd + hangul(40);
                    handle fast(flags, false), plain(flags, false);
                    const call_result a = call(fast.st, run, &text, 2 * text.size() + 2);
                    const call_result b = call(plain.st, nullptr, &text, 2 * text.size() + 2);
                    ASSERT_EQ(a, b) << icvtest::hex(odd) << " after " << before
                                    << " characters, flags 0x" << std::hex << flags;
                }
}

// UCS-2 with its high byte first: a target that is not the module's.
int output_big_endian(generic_iconv_state *st, uint32_t inc, unsigned char *out, uint64_t room) {
    if (room < 2) {
        st->err = E2BIG;
        return 0;
    }
    out[0] = static_cast<unsigned char>(inc >> 8);
    out[1] = static_cast<unsigned char>(inc);
    return 2;
}

// CP949 that reads every ASCII letter as its upper case: a source that is not
// the module's.
int read_upper_case(generic_iconv_state *st, const unsigned char *in, uint64_t left,
                    uint32_t *inc) {
    const int n = cp949_desc.read_char(st, in, left, inc);
    if (n == 1 && *inc >= 'a' && *inc <= 'z') *inc -= 'a' - 'A';
    return n;
}

// A record that a host fills in with descriptors other than the module's
// own pair goes the plain way through both entry points, for a short input
// and for a long one.
TEST(FastRun, ServesOnlyTheModulesOwnPair) {
    encoding_desc big_endian = ucs2le_desc;
    big_endian.output_char = output_big_endian;
    encoding_desc upper_case = cp949_desc;
    upper_case.read_char = read_upper_case;
    struct Case {
        const char *name;
        const encoding_desc *from, *to;
        std::string (*expect)(char c);
    } const cases[] = {
        {"to big-endian", &cp949_desc, &big_endian,
         [](char c) {
             return std::string{'\0', c};
         }},
        {"from upper case", &upper_case, &ucs2le_desc,
         [](char c) {
             return std::string{static_cast<char>(c - 'a' + 'A'), '\0'};
         }},
    };
    for (const Case &k : cases)
        for (size_t len : {3, 200}) {
            for (bool through_handle_call : {false, true}) {
                generic_iconv_state st{};
                st.from_enc = k.from;
                st.to_enc = k.to;
                ASSERT_EQ(_generic_iconv_open(&st), 1);
                const std::string text(len, 'a');
                std::string expected;
                for (char c : text) expected += k.expect(c);
                const icvtest::IconvFn fn = [&](char **in, size_t *inleft, char **out,
                                                size_t *outleft) {
                    return through_handle_call ? _icv_iconv(&st, in, inleft, out, outleft)
                                               : _generic_iconv(&st, in, inleft, out, outleft);
                };
                const icvtest::Call c = icvtest::call(fn, text, 2 * len);
                EXPECT_EQ(c.problem, "");
                EXPECT_EQ(c.result, 0u);
                EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(expected))
                    << k.name << ", " << len << " bytes"
                    << (through_handle_call ? ", _icv_iconv" : "");
                _generic_iconv_close(&st);
            }
        }
}

}  // namespace
