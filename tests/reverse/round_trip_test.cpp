/* Lossless round trips between the two module files: whatever cannot be
 * converted travels as escapes and comes back as the Bytes it was.
 *
 * Inputs are random with a fixed seed, built from pieces that make the
 * interesting cases common: valid and illegal CP949 pairs, characters CP949
 * lacks, surrogates, NUL, and fragments of escapes ("IL-", "NI--4", lone
 * digits) that must stay text. A complete escape of the input's own
 * ("IL--" or "NI--" and two hex digits) would rightly be restored to a byte,
 * so such inputs are drawn again. */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "module_file.h"

namespace {

constexpr int kCases = 4000;
constexpr int kMaxReports = 5;

using rng = std::mt19937;

unsigned pick(rng &r, unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(r);
}

bool is_hex_digit(unsigned c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

/* Whether the characters hold "IL--" or "NI--" followed by two hex digits. */
bool has_escape(const std::vector<unsigned> &chars) {
    for (size_t i = 0; i + 6 <= chars.size(); ++i) {
        const bool il = chars[i] == 'I' && chars[i + 1] == 'L';
        const bool ni = chars[i] == 'N' && chars[i + 1] == 'I';
        if ((il || ni) && chars[i + 2] == '-' && chars[i + 3] == '-' &&
            is_hex_digit(chars[i + 4]) && is_hex_digit(chars[i + 5]))
            return true;
    }
    return false;
}

const char *const kEscapePieces[] = {"I", "IL", "IL-",  "IL--",  "IL--4", "IL--a",
                                     "N", "NI", "NI--", "NI--F", "0",     "9",
                                     "A", "f",  "-",    "IIL-",  "NIL--"};

bool trail_accepted(unsigned lead, unsigned trail) {
    if (lead <= 0xC6)
        return (trail >= 0x41 && trail <= 0x5A) || (trail >= 0x61 && trail <= 0x7A) ||
               (trail >= 0x81 && trail <= 0xFE);
    return trail >= 0xA1 && trail <= 0xFE;
}

/* A CP949 byte string; ASCII Bytes are also taken as characters for the
 * escape test (Bytes of a pair can only hide an escape, never make one). */
Bytes random_cp949(rng &r) {
    Bytes b;
    const unsigned pieces = pick(r, 0, 40);
    for (unsigned i = 0; i < pieces; ++i) {
        switch (pick(r, 0, 8)) {
            case 0:
                b += static_cast<char>(pick(r, 0x20, 0x7E));
                break;
            case 1:
                b += static_cast<char>(pick(r, 0x00, 0x1F));
                break;
            case 2:
                b += kEscapePieces[pick(r, 0, std::size(kEscapePieces) - 1)];
                break;
            case 3: {  // a mapped pair
                const uint32_t code = forward_table()[pick(r, 0, CP949_TABLE_SIZE - 1)].from;
                b += static_cast<char>(code >> 8);
                b += static_cast<char>(code & 0xFF);
                break;
            }
            case 4:  // a user-defined pair
                b += static_cast<char>(pick(r, 0, 1) ? 0xC9 : 0xFE);
                b += static_cast<char>(pick(r, 0xA1, 0xFE));
                break;
            case 5: {  // a pair reading accepts, mapped or not
                const unsigned lead = pick(r, 0x80, 0xFF);
                unsigned trail;
                do trail = pick(r, 0x41, 0xFE);
                while (!trail_accepted(lead, trail));
                b += static_cast<char>(lead);
                b += static_cast<char>(trail);
                break;
            }
            case 6: {  // a pair reading refuses, often with an ASCII second byte
                const unsigned lead = pick(r, 0x80, 0xFF);
                unsigned trail;
                do trail = pick(r, 0, 1) ? pick(r, 0x00, 0x7F) : pick(r, 0x00, 0xFF);
                while (trail_accepted(lead, trail));
                b += static_cast<char>(lead);
                b += static_cast<char>(trail);
                break;
            }
            default:
                b += static_cast<char>(pick(r, 0x00, 0xFF));
                break;
        }
    }
    // No lone lead byte at the very end: an ordinary call waits for its trail.
    for (size_t i = 0; i < b.size();) {
        if (static_cast<unsigned char>(b[i]) < 0x80) {
            ++i;
        } else if (i + 1 == b.size()) {
            b.pop_back();
        } else {
            i += 2;
        }
    }
    return b;
}

bool cp949_has_escape(const Bytes &b) {
    return has_escape(std::vector<unsigned>(b.begin(), b.end()));
}

std::vector<unsigned> random_units(rng &r) {
    std::vector<unsigned> u;
    const unsigned pieces = pick(r, 0, 40);
    for (unsigned i = 0; i < pieces; ++i) {
        switch (pick(r, 0, 9)) {
            case 0:
                u.push_back(pick(r, 0x00, 0x7F));
                break;
            case 1:
                for (const char *p = kEscapePieces[pick(r, 0, std::size(kEscapePieces) - 1)]; *p;
                     ++p)
                    u.push_back(static_cast<unsigned char>(*p));
                break;
            case 2:
                u.push_back(forward_table()[pick(r, 0, CP949_TABLE_SIZE - 1)].to);
                break;
            case 3:
                u.push_back(pick(r, 0xF700, 0xF7BB));
                break;  // user-defined rows
            case 4: {   // characters CP949 lacks
                static const unsigned lacking[] = {0x20AC, 0x00AE, 0x4E02, 0xFA0C, 0xFFFD, 0x00A0};
                u.push_back(pick(r, 0, 1) ? lacking[pick(r, 0, std::size(lacking) - 1)]
                                          : pick(r, 0x1100, 0x11FF));
                break;
            }
            case 5:
                u.push_back(pick(r, 0xF7BC, 0xF8FF));
                break;
            case 6:
                u.push_back(pick(r, 0xD800, 0xDFFF));
                break;  // surrogates
            case 7:
                u.push_back(pick(r, 0xFFFE, 0xFFFF));
                break;
            default: {
                unsigned v;
                do v = pick(r, 0, 0xFFFF);
                while (v == 0xFEFF);  // a byte-order mark is dropped by the reader
                u.push_back(v);
                break;
            }
        }
    }
    return u;
}

/* Converts there and back; returns an empty string when the trip is
 * lossless, else a description of what went wrong. */
std::string trip(const ModuleFile &there, int there_flags, const ModuleFile &back, int back_flags,
                 const Bytes &original) {
    const icvtest::Conversion middle = convert_whole(there, there_flags, original);
    if (!converted_all(middle, original))
        return "there: errno " + std::to_string(middle.end_err) + " " + middle.problem + " for " +
               hex(original);
    const icvtest::Conversion result = convert_whole(back, back_flags, middle.out);
    if (!converted_all(result, middle.out))
        return "back: errno " + std::to_string(result.end_err) + " " + result.problem + " for " +
               hex(middle.out);
    if (result.out != original)
        return "lost bytes: " + hex(original) + " -> " + hex(middle.out) + " -> " + hex(result.out);
    return "";
}

TEST(RoundTrip, Cp949ThroughUcs2WithIllegalEscapes) {
    rng r(20240601);
    int failures = 0;
    for (int i = 0; i < kCases; ++i) {
        Bytes original;
        do original = random_cp949(r);
        while (cp949_has_escape(original));
        const std::string why =
            trip(forward_module(), HEX_ILLEGAL, reverse_module(), UNHEX_ILLEGAL, original);
        if (!why.empty() && ++failures <= kMaxReports) ADD_FAILURE() << "case " << i << ": " << why;
    }
    EXPECT_EQ(failures, 0);
}

TEST(RoundTrip, Ucs2ThroughCp949WithBothEscapes) {
    rng r(20240602);
    int failures = 0;
    for (int i = 0; i < kCases; ++i) {
        std::vector<unsigned> units;
        do units = random_units(r);
        while (has_escape(units));
        const std::string why = trip(reverse_module(), HEX_ILLEGAL | HEX_NON_ID, forward_module(),
                                     UNHEX_ILLEGAL | UNHEX_NON_ID, ucs2_units(units));
        if (!why.empty() && ++failures <= kMaxReports) ADD_FAILURE() << "case " << i << ": " << why;
    }
    EXPECT_EQ(failures, 0);
}

/* Every character CP949 has goes there and back as itself, no flags needed:
 * ASCII with NUL, the 17,046 table pairs and the 188 user-defined codes. */
TEST(RoundTrip, EveryMappedCharacterUnchanged) {
    Bytes cp949, ucs2le;
    auto add = [&](uint32_t code, uint32_t unicode) {
        if (code > 0xFF) cp949 += static_cast<char>(code >> 8);
        cp949 += static_cast<char>(code & 0xFF);
        ucs2le += ucs2_units({static_cast<uint16_t>(unicode)});
    };
    for (uint32_t c = 0; c < 0x80; ++c) add(c, c);
    for (size_t i = 0; i < CP949_TABLE_SIZE; ++i)
        add(forward_table()[i].from, forward_table()[i].to);
    for (uint32_t t = 0xA1; t <= 0xFE; ++t) add(0xC900 | t, 0xF700 + (t - 0xA1));
    for (uint32_t t = 0xA1; t <= 0xFE; ++t) add(0xFE00 | t, 0xF75E + (t - 0xA1));
    ASSERT_EQ(ucs2le.size() / 2, 0x80u + 17234u);

    const icvtest::Call there = convert_once(forward_module(), 0, cp949, ucs2le.size());
    EXPECT_EQ(there.result, 0u);
    EXPECT_EQ(there.consumed, cp949.size());
    EXPECT_TRUE(there.out == ucs2le) << "CP949 to UCS-2LE differs from the table";

    const icvtest::Call back = convert_once(reverse_module(), 0, ucs2le, cp949.size());
    EXPECT_EQ(back.result, 0u);  // not one of them is non-identical
    EXPECT_EQ(back.consumed, ucs2le.size());
    EXPECT_TRUE(back.out == cp949) << "UCS-2LE to CP949 differs from the table";
}

}  // namespace
