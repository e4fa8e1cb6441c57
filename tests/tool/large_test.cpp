// A 256 MiB CP949 file through icvconv: streaming memory stays small and the
// output is byte for byte what one module call on the whole buffer gives;
// one-shot memory is the input and its output.

#include <gtest/gtest.h>

#include <cstdint>

#include "icv_host.h"
#include "tool_support.h"

namespace {

// Korean prose-like text: ASCII words and line breaks, KS X 1001 Hangul,
// Hangul of the UHC extension, Hanja and symbols. Every code is valid.
std::string generate(size_t size) {
    std::string s;
    s.reserve(size + 2);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    static const unsigned char ext_trails[] = {0x41, 0x61, 0x81};  // run starts
    while (s.size() < size) {
        uint64_t r = next();
        switch (r % 16) {
            case 0:
            case 1:
            case 2:  // an ASCII word
                for (int i = 0, n = 1 + (r >> 8) % 7; i < n; ++i)
                    s += static_cast<char>('a' + (r >> (12 + i)) % 26);
                s += (r >> 40) % 9 == 0 ? '\n' : ' ';
                break;
            case 3: {  // UHC extension: leads 81-A0, trails 41-5A, 61-7A, 81-FE
                unsigned run = (r >> 8) % 3;
                unsigned len = run == 2 ? 126 : 26;
                s += static_cast<char>(0x81 + (r >> 16) % 32);
                s += static_cast<char>(ext_trails[run] + (r >> 24) % len);
                break;
            }
            case 4:  // Hanja rows CA-FD
                s += static_cast<char>(0xCA + (r >> 8) % 52);
                s += static_cast<char>(0xA1 + (r >> 16) % 94);
                break;
            case 5:  // symbols of row A1
                s += '\xA1';
                s += static_cast<char>(0xA1 + (r >> 16) % 94);
                break;
            default:  // KS X 1001 Hangul B0A1-C8FE
                s += static_cast<char>(0xB0 + (r >> 8) % 25);
                s += static_cast<char>(0xA1 + (r >> 16) % 94);
        }
    }
    return s;
}

TEST(ToolLarge, StreamsA256MiBFileInSmallConstantMemory) {
    tool::scratch_dir dir;
    const std::string in_path = dir.put("big.cp949", generate(256u << 20));

    // The command runs first, while this process is small: a forked child's
    // peak resident size starts from its parent's.
    const std::string out_path = dir.file("big.ucs2le");
    tool::run_result r = tool::run({ICVCONV_PATH, in_path, "-o", out_path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.max_rss_kib, 16 * 1024) << "peak resident memory in KiB";

    // One-shot holds the input and its output, no more: at most two output
    // bytes per input byte, and a few MiB beside. Its output goes nowhere, to
    // spare the disk; the tests of the command check what it writes.
    tool::run_result whole = tool::run({ICVCONV_PATH, "--one-shot", in_path}, "", "/dev/null");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_LT(whole.max_rss_kib, (256 + 2 * 256 + 16) * 1024) << "peak resident memory in KiB";

    // The reference: one call over the whole buffer.
    std::string input = tool::read_file(in_path);
    icv_t cd = icv_open("UCS-2LE", "MS-CP949");
    ASSERT_NE(cd, ICV_FAILED) << icv_last_error();
    std::string reference(input.size() * 2, '\0');
    char *ip = input.data(), *op = reference.data();
    size_t il = input.size(), ol = reference.size();
    ASSERT_EQ(icv_iconv(cd, &ip, &il, &op, &ol), 0u);
    ASSERT_EQ(il, 0u);
    reference.resize(reference.size() - ol);
    icv_close(cd);
    EXPECT_TRUE(tool::read_file(out_path) == reference) << "output differs from one module call";
}

}  // namespace
