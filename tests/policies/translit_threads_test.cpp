// Handles on different threads transliterate at the same time: each has its
// own state, and the library's function is called on each converting thread.
// Opening and closing stay on one thread: the loader serialises those itself,
// in a way ThreadSanitizer cannot see.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "module_file.h"

namespace policies {
namespace {

TEST(TranslitThreads, HandlesOnDifferentThreadsTransliterateIndependently) {
    const ModuleFile &m = translit_module();
    // U+AC00 "ga", U+B2E4 dropped, U+C0AC "sasasasa", "A", U+B098 refused.
    const std::string unit =
        "\xB0\xA1\xB4\xD9\xBB\xE7"
        "A"
        "\xB3\xAA";
    std::string input;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        input += unit;
        expected += ucs2("gasasasasaA?");
    }
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<int> good(kThreads, 0);
    {
        std::vector<std::unique_ptr<Handle>> handles;
        for (int t = 0; t < kThreads; ++t) {
            handles.push_back(std::make_unique<Handle>(m, TRANSLIT_NON_ID));
            ASSERT_TRUE(handles.back()->open());
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round) {
                    const Call c = handles[t]->call(input, expected.size());
                    if (c.problem.empty() && c.result == 8u * 200 && c.in_left == 0 &&
                        c.out_left == 0 && c.out == expected)
                        ++good[t];
                }
            });
        }
        for (std::thread &th : threads) th.join();
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kRounds) << "thread " << t;
    EXPECT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
}

}  // namespace
}  // namespace policies
