// Streaming does not depend on where the caller cuts its input or how small
// its output buffers are: random inputs built from escape pieces, converted
// in one call and in random chunks with random rooms, give the same bytes.
#include <memory>
#include <random>

#include "module_under_test.h"

namespace engine_test {
namespace {

const std::vector<Bytes> kPieces = {
    // Prefixes, whole and begun, and whole escapes.
    "IL--",
    "NI--",
    "I",
    "IL",
    "IL-",
    "N",
    "NI",
    "NI-",
    "-",
    "IL--41",
    "NI--4f",
    "IL--B0",
    "NI--00",
    // Digits in both cases, and characters that are none.
    "0",
    "4",
    "9",
    "a",
    "f",
    "A",
    "F",
    "G",
    "g",
    "x",
    " ",
    // Refused pairs, readable pairs without a value, and valid pairs (some
    // with a second byte that is ASCII).
    bytes("B020"),
    bytes("C741"),
    bytes("C781"),
    bytes("8041"),
    bytes("A2E6"),
    bytes("FFA1"),
    bytes("B0A1"),
    bytes("8141"),
    bytes("A141"),
    bytes("C9A1"),
    bytes("FDFE"),
    // NUL.
    bytes("00"),
};

Bytes random_input(std::mt19937 &rng) {
    std::uniform_int_distribution<size_t> count(1, 14), piece(0, kPieces.size() - 1);
    Bytes in;
    for (size_t n = count(rng); n > 0; --n) in += kPieces[piece(rng)];
    if (rng() % 5 == 0) in += bytes("B0");  // a character cut short at the very end
    return in;
}

std::string flag_names(int flags) {
    std::string s;
    auto add = [&](int bit, const char *name) {
        if (flags & bit) s += s.empty() ? name : std::string("|") + name;
    };
    add(UNHEX_ILLEGAL, "UNHEX_ILLEGAL");
    add(UNHEX_NON_ID, "UNHEX_NON_ID");
    add(DISCARD_ILLEGAL, "DISCARD_ILLEGAL");
    add(STR_REPLACE_ILLEGAL, "STR_REPLACE_ILLEGAL");
    add(HEX_ILLEGAL, "HEX_ILLEGAL");
    return s.empty() ? "0" : s;
}

TEST(Split, RandomCutsAndRoomsGiveTheSameBytes) {
    constexpr int kInputsPerFlags = 250;
    const int restoring[] = {0, UNHEX_ILLEGAL, UNHEX_NON_ID, UNHEX_ILLEGAL | UNHEX_NON_ID};
    const int policies[] = {DISCARD_ILLEGAL, STR_REPLACE_ILLEGAL, HEX_ILLEGAL};

    std::mt19937 rng(20261220);
    int failures = 0, cases = 0, resends = 0, full_stops = 0;
    for (int r : restoring) {
        for (int subset = 0; subset < 8; ++subset) {
            int flags = r;
            for (int b = 0; b < 3; ++b)
                if (subset & (1 << b)) flags |= policies[b];
            for (int i = 0; i < kInputsPerFlags; ++i, ++cases) {
                const Bytes input = random_input(rng);
                std::vector<size_t> chunks;
                for (size_t fed = 0; fed < input.size();) {
                    chunks.push_back(rng() % 7);  // empty chunks too
                    fed += chunks.back();
                }
                const uint32_t room_seed = rng();

                Converter whole_handle(flags);
                const icvtest::Conversion whole = icvtest::convert(whole_handle.fn(), input);

                Converter split_handle(flags);
                icvtest::Feed feed;
                feed.chunks = chunks;
                auto room_rng = std::make_shared<std::mt19937>(room_seed);
                feed.room = [room_rng] {
                    const uint32_t v = (*room_rng)();
                    return v % 3 == 0 ? size_t{1} : size_t{1 + (v >> 8) % 30};
                };
                const icvtest::Conversion split = icvtest::convert(split_handle.fn(), input, feed);
                for (const icvtest::Stop &s : split.stops) {
                    resends += s.err == EINVAL;
                    full_stops += s.err == E2BIG;
                }

                const bool same = whole.problem.empty() && split.problem.empty() &&
                                  whole.out == split.out && whole.end_err == split.end_err &&
                                  whole.consumed == split.consumed && whole.non_id == 0 &&
                                  split.non_id == 0;
                if (!same && ++failures <= 10) {
                    std::string cuts;
                    for (size_t c : chunks) cuts += std::to_string(c) + " ";
                    ADD_FAILURE() << "flags " << flag_names(flags) << "\n  input  " << hex(input)
                                  << "\n  chunks " << cuts << "(room seed " << room_seed << ")"
                                  << "\n  whole  " << hex(whole.out) << " end errno "
                                  << whole.end_err << " consumed " << whole.consumed << " "
                                  << whole.problem << "\n  split  " << hex(split.out)
                                  << " end errno " << split.end_err << " consumed "
                                  << split.consumed << " " << split.problem;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << cases << " cases";
    // The run must have gone through the resend and the full-output paths.
    EXPECT_GT(resends, cases / 20);
    EXPECT_GT(full_stops, cases);
}

// Held codes keep their place in the text when restoring is switched off
// after they were held: the next call with input writes them first.
const Script kHeldWithoutRestoring[] = {
    {"written before the next input",
     UNHEX_ILLEGAL,
     {{.in = "IL", .out = "", .held = 2},
      set_flags(0),
      {.in = "x", .out = ucs2("ILx"), .held = 0}}},
    {"all or nothing: 3 bytes of room",
     UNHEX_ILLEGAL,
     {convert("IL", ""),
      set_flags(0),
      {.in = "x", .out = "", .err = E2BIG, .consumed = 0, .room = 3, .held = 2},
      convert("x", ucs2("ILx"))}},
    {"4 bytes of room: the held codes, then no room for x",
     UNHEX_ILLEGAL,
     {convert("IL", ""),
      set_flags(0),
      {.in = "x", .out = ucs2("IL"), .err = E2BIG, .consumed = 0, .room = 4, .held = 0},
      convert("x", ucs2("x"))}},
    {"before an illegal pair a new policy drops",
     UNHEX_ILLEGAL,
     {convert("IL--4", ""), set_flags(DISCARD_ILLEGAL),
      convert(bytes("B020") + "y", ucs2("IL--4y"))}},
    {"before an illegal pair that stops the call",
     UNHEX_ILLEGAL,
     {convert("IL", ""),
      set_flags(0),
      {.in = bytes("B020"), .out = ucs2("IL"), .err = EILSEQ, .consumed = 0, .held = 0}}},
    {"switched off and on again between calls: matching goes on",
     UNHEX_ILLEGAL,
     {convert("IL", ""), set_flags(0), set_flags(UNHEX_ILLEGAL), convert("--41", bytes("41"))}},
};

TEST(Split, HeldCodesKeepTheirPlaceWhenRestoringIsSwitchedOff) {
    for (const Script &s : kHeldWithoutRestoring) run_script(s);
}

}  // namespace
}  // namespace engine_test
