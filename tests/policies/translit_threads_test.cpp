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

// One workload: a unit of input repeated, what each unit becomes, and the
// count of non-identical bytes in it.
struct ThreadsCase {
    const char *name;
    const ModuleFile &(*module)();
    std::string unit;
    std::string expected_unit;
    size_t non_id_per_unit;
    const char *library;
};

void PrintTo(const ThreadsCase &c, std::ostream *os) {
    *os << c.name;
}

class TranslitThreads : public testing::TestWithParam<ThreadsCase> {};

TEST_P(TranslitThreads, HandlesOnDifferentThreadsTransliterateIndependently) {
    const ThreadsCase &workload = GetParam();
    const ModuleFile &m = workload.module();
    std::string input;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        input += workload.unit;
        expected += workload.expected_unit;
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
                    if (c.problem.empty() && c.result == workload.non_id_per_unit * 200 &&
                        c.in_left == 0 && c.out_left == 0 && c.out == expected)
                        ++good[t];
                }
            });
        }
        for (std::thread &th : threads) th.join();
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kRounds) << "thread " << t;
    EXPECT_FALSE(library_loaded(workload.library));
}

const ModuleFile &real_translit_module() {
    static const ModuleFile m(POLICIES_MODULE_REAL_TRANSLIT);
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, TranslitThreads,
    testing::Values(
        // U+AC00 "ga", U+B2E4 dropped, U+C0AC "sasasasa", "A", U+B098 refused.
        ThreadsCase{"test library", translit_module,
                    "\xB0\xA1\xB4\xD9\xBB\xE7"
                    "A"
                    "\xB3\xAA",
                    ucs2("gasasasasaA?"), 8, POLICIES_TRANSLIT_LIBRARY},
        // UCS-2LE to MS-CP949 with our library: "Caf\u00e9 5\u20ac \ufb01\u00bd \uac00".
        ThreadsCase{"our library", real_translit_module,
                    icvtest::ucs2_units({'C', 'a', 'f', 0x00E9, ' ', '5', 0x20AC, ' ', 0xFB01,
                                         0x00BD, ' ', 0xAC00}),
                    "Cafe 5EUR fi\xA8\xF6 \xB0\xA1", 6, POLICIES_REAL_TRANSLIT_LIBRARY}));

}  // namespace
}  // namespace policies
