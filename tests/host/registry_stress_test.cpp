// Many threads opening and closing at once, the same pair and different
// pairs, the first loads racing, and the module directory changed meanwhile:
// every handle must come from a file of its own pair and convert right. Run
// under ThreadSanitizer by the tsan preset.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "icv_host.h"

namespace {

using bytes = std::string;

constexpr int threads = 8;
constexpr int rounds = 2000;

struct pair_case {
    const char *from, *to;
    int mark;       // of a marked module in REGISTRY_DIR_1 (in _2: mark + 10); 0: a real one
    bytes in, out;  // for a real module
};

const pair_case pairs[] = {
    {"CP949", "UCS-2LE", 0, "A\xB0\xA1", bytes("A\0\0\xAC", 4)},
    {"MARK-1", "MARK", 11, "", ""},
    {"UCS-2LE", "MS-CP949", 0, bytes("A\0\0\xAC", 4), "A\xB0\xA1"},
    {"MARK-2", "MARK", 12, "", ""},
    {"MARK-3", "MARK", 13, "", ""},
    {"MARK-1", "OTHER", 14, "", ""},  // the source of another pair
};
constexpr int pair_count = sizeof pairs / sizeof pairs[0];

// Opens, uses and closes one handle of the pair; an empty string when all
// went well, else what went wrong.
std::string use_once(const pair_case &p) {
    icv_t cd = icv_open(p.to, p.from);
    if (cd == ICV_FAILED) return icv_last_error();
    std::string problem;
    if (p.mark) {
        int mark = -1;
        icv_ctl(cd, 1, &mark);
        if (mark != p.mark && mark != p.mark + 10)
            problem = std::string(p.from) + ": mark " + std::to_string(mark);
    } else {
        bytes in = p.in;
        char out[16];
        char *ip = in.data(), *op = out;
        size_t il = in.size(), ol = sizeof out;
        if (icv_iconv(cd, &ip, &il, &op, &ol) != 0 || bytes(out, op - out) != p.out)
            problem = std::string(p.from) + " to " + p.to + ": wrong conversion";
    }
    if (icv_close(cd) != 0) problem = "close failed";
    return problem;
}

// Runs body(thread index) on every thread at once; the first problem each met.
template <typename Body>
std::vector<std::string> all_at_once(int count, Body body) {
    std::vector<std::string> problems(count);
    std::latch start(count);
    std::vector<std::thread> pool;
    for (int t = 0; t < count; ++t)
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            problems[t] = body(t);
        });
    for (auto &th : pool) th.join();
    return problems;
}

class RegistryStress : public ::testing::Test {
  protected:
    void TearDown() override { icv_set_module_dir(nullptr); }
};

TEST_F(RegistryStress, ThreadsOpenTheSamePairAndDifferentPairs) {
    ASSERT_EQ(icv_set_module_dir(REGISTRY_DIR_1), 0);
    auto problems = all_at_once(threads, [](int t) {
        // Round 0: every thread opens the same pair, racing for its first load.
        for (int r = 0; r < rounds; ++r) {
            const pair_case &p = pairs[r == 0 ? 0 : (t + r) % pair_count];
            if (std::string problem = use_once(p); !problem.empty()) return problem;
        }
        return std::string();
    });
    EXPECT_EQ(problems, std::vector<std::string>(threads));
}

TEST_F(RegistryStress, TheDirectoryChangesWhileThreadsOpen) {
    ASSERT_EQ(icv_set_module_dir(REGISTRY_DIR_1), 0);
    auto problems = all_at_once(threads, [](int t) {
        for (int r = 0; r < rounds; ++r) {
            if (t == 0) {
                if (icv_set_module_dir(r % 2 ? REGISTRY_DIR_2 : REGISTRY_DIR_1) != 0)
                    return std::string("set failed");
                continue;
            }
            if (std::string problem = use_once(pairs[(t + r) % pair_count]); !problem.empty())
                return problem;
        }
        return std::string();
    });
    EXPECT_EQ(problems, std::vector<std::string>(threads));
}

// $ICV_MODULE_DIR read first by every thread at once; then each thread sets
// directories that no one set before (the same one spelled with more
// slashes each time) and goes back to the environment's.
TEST_F(RegistryStress, ThreadsReadTheEnvironmentAndSetNewDirectoriesAtOnce) {
    ASSERT_EQ(setenv("ICV_MODULE_DIR", REGISTRY_DIR_1, 1), 0);
    constexpr int sets = 100;
    auto problems = all_at_once(threads, [](int t) {
        for (int r = 0; r < sets; ++r) {
            if (std::string problem = use_once(pairs[(t + r) % pair_count]); !problem.empty())
                return problem;
            const std::string dir = REGISTRY_DIR_1 + std::string(1 + t * sets + r, '/');
            if (icv_set_module_dir(dir.c_str()) != 0) return std::string("set failed");
            if (std::string problem = use_once(pairs[(t + r + 1) % pair_count]); !problem.empty())
                return problem;
            if (icv_set_module_dir(nullptr) != 0) return std::string("unset failed");
        }
        return std::string();
    });
    unsetenv("ICV_MODULE_DIR");
    EXPECT_EQ(problems, std::vector<std::string>(threads));
}

}  // namespace
