// One-shot conversion (_icv_iconvstr) against the reference model, for each
// combination of the two flags it uses, once with room to spare and once
// with a room the input picks.
//
// Layout of an input:
//   [0]   other flag bits to pass along, which must be ignored: bits 1..7
//         become DISCARD_ILLEGAL..TRANSLIT_NON_ID (0x0100..0x4000), bit 0
//         the undefined bit 31
//   [1]   the limited room, taken modulo twice the text length plus 3
//   rest  the text
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "generic_iconv.h"

namespace {

using namespace icvfuzz;
using icvmodel::Result;
using icvmodel::Stop;

void run(const Bytes &text, int flags, size_t room) {
    char what[96];
    std::snprintf(what, sizeof what, "_icv_iconvstr flags 0x%08X room %zu on ",
                  static_cast<unsigned>(flags), room);
    context() = what + hex(text, 256);

    const Result m = icvmodel::one_shot(text, flags, room);
    Buffers buf(reinterpret_cast<const unsigned char *>(text.data()), text.size(), room);
    char *const in = buf.in_ptr();
    char *const out = buf.out_ptr();
    size_t in_len = text.size(), out_len = room;

    errno = kErrnoSentinel;
    const size_t r = _icv_iconvstr(in, &in_len, out, &out_len, flags);
    const int e = errno;

    FUZZ_CHECK(in_len <= text.size() && out_len <= room, "counts grew");
    FUZZ_CHECK(buf.guard_intact(room), "bytes written past the room");
    const size_t written = room - out_len;
    const Bytes got(reinterpret_cast<const char *>(buf.out.data()), written);
    FUZZ_CHECK(text.size() - in_len == m.consumed, "consumed " +
                                                       std::to_string(text.size() - in_len) +
                                                       ", model " + std::to_string(m.consumed));
    FUZZ_CHECK(got == m.out, "wrote " + hex(got) + "\n    model " + hex(m.out));
    switch (m.stop) {
        case Stop::none:
        case Stop::nul:
            FUZZ_CHECK(r == 0 && e == 0, std::string("model succeeds; result ") +
                                             std::to_string(r) + " errno " + errno_name(e));
            break;
        case Stop::eilseq:
        case Stop::einval:
        case Stop::e2big: {
            const int want = m.stop == Stop::eilseq   ? EILSEQ
                             : m.stop == Stop::einval ? EINVAL
                                                      : E2BIG;
            FUZZ_CHECK(r == kFailed && e == want,
                       std::string("model stops with ") + icvmodel::stop_name(m.stop) +
                           "; result " + std::to_string(r) + " errno " + errno_name(e));
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader rd{data, size};
    const uint8_t j = rd.byte();
    const int junk =
        static_cast<int>(static_cast<uint32_t>(j & 0xFE) << 7 | ((j & 1) ? 0x80000000u : 0));
    const uint8_t room_byte = rd.byte();
    const Bytes text = rd.rest();
    const size_t ample = 2 * text.size() + 8;
    const size_t limited = room_byte % (2 * text.size() + 3);

    for (int f = 0; f < 4; ++f) {
        run(text, f | junk, ample);
        run(text, f | junk, limited);
    }

    // A null input pointer is a reset: nothing converted, counts kept.
    context() = "_icv_iconvstr with a null input";
    size_t in_len = text.size(), out_len = 16;
    char out[16];
    FUZZ_CHECK(_icv_iconvstr(nullptr, &in_len, out, &out_len, 0) == 0 && in_len == text.size() &&
                   out_len == 16,
               "null input");
    return 0;
}
