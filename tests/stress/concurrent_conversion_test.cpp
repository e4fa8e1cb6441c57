// Many threads convert at once through one loaded module file, each on
// handles of its own: streams fed in random chunks with random output rooms,
// handles reused across resets, and one-shot conversions in between. Every
// outcome must be byte for byte the one computed on a single thread before
// the threads start; the module promises that handles share nothing, and
// ThreadSanitizer (tsan preset) checks that promise on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cp949_model.h"
#include "generic_iconv.h"
#include "icv_module_file.h"
#include "icv_test_support.h"

namespace {

using icvtest::Bytes;
using icvtest::Conversion;
using icvtest::kFailed;

constexpr int kThreads = 8;
constexpr int kJobsPerThread = 1000;

// Loaded once, before any thread starts, and kept for the process.
const icvtest::ModuleFile &module() {
    static const icvtest::ModuleFile m(STRESS_MODULE_FILE);
    return m;
}

// ---- Texts -----------------------------------------------------------------

// Mixed CP949 text: ASCII, Hangul, extension and user-defined characters,
// NULs, illegal bytes and sequences, whole and broken escapes. Seeded, so
// every run converts the same texts.
Bytes make_text(unsigned seed, size_t pieces, bool clean) {
    std::mt19937 rng(seed);
    auto pick = [&](unsigned lo, unsigned hi) {
        return static_cast<unsigned>(std::uniform_int_distribution<unsigned>(lo, hi)(rng));
    };
    static const char *const escapes[] = {"IL--41", "NI--4f", "IL--B0", "IL-",
                                          "NI--",   "IL--4",  "NI"};
    Bytes t;
    for (size_t i = 0; i < pieces; ++i) {
        const unsigned kind = pick(0, clean ? 4 : 9);
        switch (kind) {
            case 0:
            case 1:  // ASCII run
                for (unsigned n = pick(1, 12); n > 0; --n) t += static_cast<char>(pick(0x20, 0x7E));
                break;
            case 2:  // KS X 1001 Hangul
                t += static_cast<char>(pick(0xB0, 0xC8));
                t += static_cast<char>(pick(0xA1, 0xFE));
                break;
            case 3:  // extension area: lead 0x81..0xA0, trail a letter or high
                t += static_cast<char>(pick(0x81, 0xA0));
                t += static_cast<char>("AZaz\x81\xFE"[pick(0, 5)]);
                break;
            case 4:  // user-defined rows
                t += static_cast<char>(pick(0, 1) ? 0xC9 : 0xFE);
                t += static_cast<char>(pick(0xA1, 0xFE));
                break;
            case 5:
                t += '\0';
                break;
            case 6:
                t += static_cast<char>("\x80\xFF\xC9"[pick(0, 2)]);
                t += ' ';
                break;
            case 7:  // lead byte with a trail that cannot follow it
                t += static_cast<char>(pick(0xB0, 0xC8));
                t += static_cast<char>(pick(0x21, 0x40));
                break;
            default:
                t += escapes[pick(0, 6)];
                break;
        }
    }
    return t;
}

struct Text {
    const char *name;
    Bytes bytes;
};

std::vector<Text> make_texts() {
    std::vector<Text> v;
    v.push_back({"clean", make_text(1, 900, true)});
    v.push_back({"clean, long", make_text(2, 2500, true)});
    v.push_back({"mixed", make_text(3, 900, false)});
    v.push_back({"mixed, long", make_text(4, 2000, false)});
    v.push_back({"mixed, cut short", make_text(5, 700, false) + "\xB0"});
    v.push_back({"clean, cut inside an escape", make_text(6, 600, true) + "IL--4"});
    v.push_back(
        {"escapes only", Bytes("IL--41NI--42IL-") + "\xB0\xA1" + "NI--4" + "IL--ZZ" + "NI--7e"});
    v.push_back({"empty", ""});
    return v;
}

// Flag words the stream handles are opened with.
const int kStreamFlags[] = {
    icvtest::Handle::kPlainOpen,
    0,
    DISCARD_ILLEGAL,
    STR_REPLACE_ILLEGAL,
    HEX_ILLEGAL,
    HEX_ILLEGAL | UNHEX_ILLEGAL | UNHEX_NON_ID,
    DISCARD_ILLEGAL | UNHEX_ILLEGAL,
    STR_REPLACE_ILLEGAL | UNHEX_NON_ID | TRANSLIT_NON_ID | DISCARD_NON_ID,
};
constexpr size_t kFlagSets = sizeof kStreamFlags / sizeof kStreamFlags[0];

// Output rooms of the one-shot calls; 0 stands for room to spare.
const size_t kOneShotRooms[] = {0, 1, 7, 64, 301};
constexpr size_t kRoomCases = sizeof kOneShotRooms / sizeof kOneShotRooms[0];

// ---- Drivers ---------------------------------------------------------------

// Everything a whole stream conversion shows its caller. Where its calls
// stopped depends on the cuts and rooms, so the stops are left out.
bool same_outcome(const Conversion &a, const Conversion &b) {
    return a.out == b.out && a.consumed == b.consumed && a.end_err == b.end_err &&
           a.non_id == b.non_id && a.problem == b.problem;
}

// Random chunk sizes, most of them small, and random output rooms, some of
// them too small for an escape group.
icvtest::Feed random_feed(std::mt19937 &rng, size_t size) {
    icvtest::Feed feed;
    for (size_t fed = 0; fed < size;) {
        const unsigned r = rng() % 100;
        const size_t n = r < 40 ? 1 + rng() % 4 : r < 80 ? 1 + rng() % 64 : 1 + rng() % 1024;
        feed.chunks.push_back(std::min(n, size - fed));
        fed += feed.chunks.back();
    }
    feed.room = [&rng] { return size_t{1} + rng() % (rng() % 4 == 0 ? 512 : 24); };
    return feed;
}

// One whole-string conversion; room 0 stands for room to spare.
icvtest::Call one_shot(const icvtest::ModuleFile &m, const Bytes &text, int flags, size_t room) {
    return icvtest::one_shot(icvtest::iconvstr_fn(m, flags), text,
                             room == 0 ? 4 * text.size() + 16 : room);
}

bool same_outcome(const icvtest::Call &a, const icvtest::Call &b) {
    return a.result == b.result && a.err == b.err && a.in_left == b.in_left && a.out == b.out &&
           a.problem == b.problem;
}

// ---- References, on one thread ----------------------------------------------

struct References {
    std::vector<Text> texts = make_texts();
    // [text][flag set]
    std::vector<std::vector<Conversion>> streams;
    // [text][one-shot flags 0..3][room case]
    std::vector<std::vector<std::vector<icvtest::Call>>> one_shots;
};

const References &references() {
    static const References refs = [] {
        References r;
        const icvtest::ModuleFile &m = module();
        for (const Text &t : r.texts) {
            std::vector<Conversion> per_flags;
            for (int flags : kStreamFlags) {
                const icvtest::Handle h(m, flags);
                Conversion c;
                c.problem = "open failed";
                per_flags.push_back(h.open() ? h.convert(t.bytes) : c);
            }
            r.streams.push_back(per_flags);
            std::vector<std::vector<icvtest::Call>> per_oneshot(4);
            for (int f = 0; f < 4; ++f)
                for (size_t room : kOneShotRooms)
                    per_oneshot[f].push_back(one_shot(m, t.bytes, f, room));
            r.one_shots.push_back(per_oneshot);
        }
        return r;
    }();
    return refs;
}

std::string describe(const Conversion &o) {
    return std::to_string(o.out.size()) + " bytes out, " + std::to_string(o.consumed) +
           " consumed, end errno " + std::to_string(o.end_err) + ", non-id " +
           std::to_string(o.non_id) + (o.problem.empty() ? "" : ", problem: " + o.problem);
}

// Where two outputs part, for a message.
std::string first_difference(const Bytes &got, const Bytes &want) {
    const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    if (at.first == got.end() && at.second == want.end()) return "same output";
    return "output differs from byte " + std::to_string(at.first - got.begin());
}

icvmodel::Stop stop_of(int err) {
    return err == EILSEQ   ? icvmodel::Stop::eilseq
           : err == EINVAL ? icvmodel::Stop::einval
           : err == E2BIG  ? icvmodel::Stop::e2big
                           : icvmodel::Stop::none;
}

// The single-threaded results are the oracle of the threads, so they are
// first held against the reference model: a wrong reference would make the
// threaded comparison meaningless.
TEST(StressReferences, SingleThreadedResultsAgreeWithTheModel) {
    const References &r = references();
    for (size_t t = 0; t < r.texts.size(); ++t) {
        const Text &text = r.texts[t];
        SCOPED_TRACE(text.name);
        for (size_t f = 0; f < kFlagSets; ++f) {
            SCOPED_TRACE("stream flags " + std::to_string(kStreamFlags[f]));
            const Conversion &got = r.streams[t][f];
            const uint32_t flags = kStreamFlags[f] < 0 ? 0 : static_cast<uint32_t>(kStreamFlags[f]);
            const icvmodel::Result want = icvmodel::convert_all(text.bytes, flags);
            EXPECT_EQ(got.problem, "");
            EXPECT_EQ(got.out, want.out);
            EXPECT_EQ(got.consumed, want.consumed);
            EXPECT_EQ(icvmodel::stop_name(stop_of(got.end_err)), icvmodel::stop_name(want.stop));
            EXPECT_EQ(got.non_id, 0u);  // everything CP949 holds, UCS-2 holds
        }
        for (int f = 0; f < 4; ++f) {
            for (size_t k = 0; k < kRoomCases; ++k) {
                SCOPED_TRACE("one-shot flags " + std::to_string(f) + ", room " +
                             std::to_string(kOneShotRooms[k]));
                const icvtest::Call &got = r.one_shots[t][f][k];
                EXPECT_EQ(got.problem, "");
                const size_t room = kOneShotRooms[k] == 0 ? SIZE_MAX : kOneShotRooms[k];
                const icvmodel::Result want = icvmodel::one_shot(text.bytes, f, room);
                EXPECT_EQ(got.out, want.out);
                EXPECT_EQ(text.bytes.size() - got.in_left, want.consumed);
                const bool fails =
                    want.stop != icvmodel::Stop::none && want.stop != icvmodel::Stop::nul;
                EXPECT_EQ(got.result, fails ? kFailed : 0u);
                EXPECT_EQ(icvmodel::stop_name(stop_of(got.err)),
                          icvmodel::stop_name(fails ? want.stop : icvmodel::Stop::none));
            }
        }
    }
}

// ---- The threads --------------------------------------------------------------

struct ThreadTally {
    long streams = 0;    // whole stream conversions
    long handles = 0;    // handles opened
    long one_shots = 0;  // _icv_iconvstr calls
    std::vector<std::string> mismatches;
};

void worker(unsigned seed, std::latch &start, ThreadTally &tally) {
    const icvtest::ModuleFile &m = module();
    const References &refs = references();
    std::mt19937 rng(seed);
    start.arrive_and_wait();
    for (int job = 0; job < kJobsPerThread; ++job) {
        if (rng() % 3 == 0) {
            // A burst of one-shot conversions.
            for (int i = 0; i < 4; ++i) {
                const size_t t = rng() % refs.texts.size();
                const int f = static_cast<int>(rng() % 4);
                const size_t k = rng() % kRoomCases;
                ++tally.one_shots;
                if (!same_outcome(one_shot(m, refs.texts[t].bytes, f, kOneShotRooms[k]),
                                  refs.one_shots[t][f][k]))
                    tally.mismatches.push_back(std::string("one-shot on \"") + refs.texts[t].name +
                                               "\", flags " + std::to_string(f) + ", room " +
                                               std::to_string(kOneShotRooms[k]));
            }
            continue;
        }
        // One handle, a few texts in a row with a reset between them.
        const size_t f = rng() % kFlagSets;
        const icvtest::Handle h(m, kStreamFlags[f]);
        ++tally.handles;
        if (!h.open()) {
            tally.mismatches.push_back("open failed");
            continue;
        }
        for (unsigned n = 1 + rng() % 3; n > 0; --n) {
            const size_t t = rng() % refs.texts.size();
            ++tally.streams;
            const Bytes &text = refs.texts[t].bytes;
            const Conversion got = h.convert(text, random_feed(rng, text.size()));
            const Conversion &want = refs.streams[t][f];
            if (!same_outcome(got, want))
                tally.mismatches.push_back(std::string("stream on \"") + refs.texts[t].name +
                                           "\", flags " + std::to_string(kStreamFlags[f]) + ": " +
                                           describe(got) + "; alone: " + describe(want) + "; " +
                                           first_difference(got.out, want.out));
        }
    }
}

TEST(StressThreads, HandlesOnManyThreadsGiveTheSingleThreadedResults) {
    references();  // computed before any thread starts
    std::latch start(kThreads);
    std::vector<ThreadTally> tallies(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(worker, 1000u + static_cast<unsigned>(i), std::ref(start),
                             std::ref(tallies[i]));
    for (std::thread &th : threads) th.join();

    long streams = 0, handles = 0, one_shots = 0;
    for (int i = 0; i < kThreads; ++i) {
        streams += tallies[i].streams;
        handles += tallies[i].handles;
        one_shots += tallies[i].one_shots;
        for (size_t k = 0; k < tallies[i].mismatches.size() && k < 5; ++k)
            ADD_FAILURE() << "thread " << i << ": " << tallies[i].mismatches[k];
        EXPECT_EQ(tallies[i].mismatches.size(), 0u) << "thread " << i;
    }
    std::printf("stress: %d threads, %ld conversions (%ld streams on %ld handles, %ld one-shot)\n",
                kThreads, streams + one_shots, streams, handles, one_shots);
    RecordProperty("threads", kThreads);
    RecordProperty("conversions", static_cast<int>(streams + one_shots));
    EXPECT_GT(streams, 0);
    EXPECT_GT(one_shots, 0);
}

}  // namespace
