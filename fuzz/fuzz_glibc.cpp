// Both module files against glibc's iconv(3) on valid text: the same
// characters must give the same bytes.
//
// The input is cut down to the characters of the direction it picks that
// either side converts on its own, so a character one table lost and the
// other has is a difference, not dropped; left out is only what the two
// tables are known to disagree on: 0xA2E6 and 0xA2E7 (euro and registered
// sign, which glibc's CP949 has and ours leaves out) and the user-defined
// rows 0xC9 and 0xFE (U+F700..U+F7BB here, unmapped in glibc). Illegal
// input and characters neither side has are dropped too: how each side
// reports them is not compared here.
//
// Layout of an input:
//   [0]   bit 0: UCS-2LE to CP949 instead of CP949 to UCS-2LE
//   rest  the raw text, filtered as above
#include <dlfcn.h>
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cp949_model.h"
#include "fuzz_support.h"
#include "icv_host.h"

namespace {

using namespace icvfuzz;

// The CP949 codes the two tables are known to disagree on.
bool known_difference(uint32_t code) {
    return code == 0xA2E6 || code == 0xA2E7 || (code >> 8) == 0xC9 || (code >> 8) == 0xFE;
}

struct Converters {
    iconv_t glibc;
    icv_t ours;
};

// Each direction's converters, opened once and reset before every use.
Converters &converters(bool reverse) {
    static Converters both[2] = {};
    Converters &c = both[reverse];
    if (!c.ours) {
        if (icv_set_module_dir(ICV_FUZZ_MODULE_DIR) != 0) std::abort();
        const char *cp949 = "CP949", *ucs2 = "UCS-2LE";
        c.glibc = reverse ? iconv_open(cp949, ucs2) : iconv_open(ucs2, cp949);
        c.ours = reverse ? icv_open("MS-CP949", ucs2) : icv_open(ucs2, "MS-CP949");
        if (c.glibc == reinterpret_cast<iconv_t>(-1) || c.ours == ICV_FAILED) std::abort();
    }
    iconv(c.glibc, nullptr, nullptr, nullptr, nullptr);
    icv_iconv(c.ours, nullptr, nullptr, nullptr, nullptr);
    return c;
}

// What one side makes of one character alone; empty where it fails or
// writes a replacement.
template <class Conv>
Bytes alone(Conv conv, const Bytes &character) {
    char in[4], out[8];
    character.copy(in, sizeof in);
    char *ip = in, *op = out;
    size_t il = character.size(), ol = sizeof out;
    if (conv(&ip, &il, &op, &ol) != 0 || il != 0) return "";
    return Bytes(out, static_cast<size_t>(op - out));
}

// Whether either side converts the character alone, and its CP949 code
// (from the text, or from either side's output) is no known difference.
bool either_converts(Converters &c, const Bytes &character, bool reverse) {
    const Bytes glibc = alone(
        [&](char **ip, size_t *il, char **op, size_t *ol) {
            iconv(c.glibc, nullptr, nullptr, nullptr, nullptr);
            return iconv(c.glibc, ip, il, op, ol);
        },
        character);
    const Bytes ours = alone(
        [&](char **ip, size_t *il, char **op, size_t *ol) {
            icv_iconv(c.ours, nullptr, nullptr, nullptr, nullptr);
            return icv_iconv(c.ours, ip, il, op, ol);
        },
        character);
    for (const Bytes &code : {reverse ? glibc : character, reverse ? ours : character})
        if (code.size() == 2 && known_difference(static_cast<unsigned char>(code[0]) << 8 |
                                                 static_cast<unsigned char>(code[1])))
            return false;
    return !glibc.empty() || !ours.empty();
}

// CP949 characters of raw, in order, that either side converts.
Bytes valid_cp949(Converters &c, const Bytes &raw) {
    Bytes text;
    const auto *p = reinterpret_cast<const unsigned char *>(raw.data());
    for (size_t i = 0; i < raw.size();) {
        const icvmodel::Read r = icvmodel::read_cp949(p + i, raw.size() - i);
        if (r.kind == icvmodel::Read::truncated) break;
        if (r.kind == icvmodel::Read::character && either_converts(c, raw.substr(i, r.len), false))
            text.append(raw, i, r.len);
        i += r.len;
    }
    return text;
}

// UCS-2LE code units of raw that either side converts (NUL among them).
Bytes valid_ucs2(Converters &c, const Bytes &raw) {
    Bytes text;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        if (either_converts(c, raw.substr(i, 2), true)) text.append(raw, i, 2);
    return text;
}

// glibc leaves errno alone on success, so its call is not held to the
// contract checked_call checks.
Outcome glibc_call(iconv_t cd, const Bytes &text, size_t room) {
    Buffers buf(reinterpret_cast<const unsigned char *>(text.data()), text.size(), room);
    char *in = buf.in_ptr(), *out = buf.out_ptr();
    size_t in_left = text.size(), out_left = room;
    errno = 0;
    const size_t r = iconv(cd, &in, &in_left, &out, &out_left);
    return {r, errno, text.size() - in_left,
            Bytes(reinterpret_cast<const char *>(buf.out.data()), room - out_left)};
}

size_t host_iconv(void *cd, char **in, size_t *inleft, char **out, size_t *outleft) {
    return icv_iconv(static_cast<icv_t>(cd), in, inleft, out, outleft);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader rd{data, size};
    const bool reverse = rd.byte() & 1;
    const Bytes raw = rd.rest();
    Converters &c = converters(reverse);
    const Bytes text = reverse ? valid_ucs2(c, raw) : valid_cp949(c, raw);
    context() =
        std::string(reverse ? "UCS-2LE to CP949" : "CP949 to UCS-2LE") + " on " + hex(text, 256);
    converters(reverse);  // reset after the filter's calls
    const size_t room = 2 * text.size() + 8;
    const Outcome ours = checked_call(host_iconv, c.ours, text, room);
    const Outcome glibc = glibc_call(c.glibc, text, room);
    FUZZ_CHECK(ours.r == 0, std::string("ours failed: ") + errno_name(ours.e) + " after " +
                                std::to_string(ours.consumed) + " bytes");
    FUZZ_CHECK(glibc.r == 0, std::string("glibc failed: ") + errno_name(glibc.e) + " after " +
                                 std::to_string(glibc.consumed) + " bytes");
    FUZZ_CHECK(ours.out == glibc.out,
               "ours  " + hex(ours.out, 200) + "\n    glibc " + hex(glibc.out, 200));
    return 0;
}
