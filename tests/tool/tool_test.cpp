// icvconv as a user runs it: files and pipes, every option, the policies for
// bad input, read boundaries, messages and exit statuses, terminals.

#include <gtest/gtest.h>
#include <limits.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tool_support.h"

namespace {

using icvtest::ucs2;
using tool::run;
using tool::run_result;

// The paths come from macros set by the build. SAMPLE_DIR has to be a string literal, since the
// file names below are joined to it as adjacent literals.
const std::string icvconv = ICVCONV_PATH;
const std::string sample_in = SAMPLE_DIR "/sample.cp949.txt";
const std::string sample_out = SAMPLE_DIR "/sample.ucs2le";
// The name the messages give to standard input. Tests that go through feed() compare whole
// messages with it.
const std::string stdin_name = "(standard input)";

// Puts the program path first, because run() hands argv[0] to execv, which does no PATH search. A
// braced list of arguments picks this overload: overload resolution prefers the conversion to
// std::initializer_list over the one to a vector.
std::vector<std::string> cmd(std::initializer_list<std::string> args) {
    std::vector<std::string> v{icvconv};
    v.insert(v.end(), args);
    return v;
}

// Chosen for a vector that already exists. It is taken by value, so putting the program path in
// front leaves the caller's argument list as it was.
std::vector<std::string> cmd(std::vector<std::string> args) {
    args.insert(args.begin(), icvconv);
    return args;
}

// GoogleTest builds a new fixture object for each test, so tests share no files and can use the
// same names, such as "out", without meeting each other's leftovers.
class Tool : public ::testing::Test {
  protected:
    tool::scratch_dir dir;
    // The UCS-2LE bytes that belong to sample_in. read_file gives an empty string for a file it
    // cannot open, so a missing sample shows up as an output mismatch and not as an exception.
    std::string expected = tool::read_file(sample_out);

    // Runs with the given bytes on standard input.
    run_result feed(const std::string &input, std::vector<std::string> args = {}) {
        // run() takes standard input as a path, so the bytes go through a file, which also lets
        // them hold NUL. Each call overwrites that file; this is fine because run() returns only
        // after the child has ended.
        return run(cmd(std::move(args)), dir.put("stdin", input));
    }
};

TEST_F(Tool, BundledSampleEveryWayIn) {
    const std::string out = dir.file("out");
    // An empty stdin_path means /dev/null, so a case that names sample_in as an argument cannot
    // get its data from standard input by accident. The case with "-o -" has to write to standard
    // output, hence to_file is false there.
    struct {
        std::vector<std::string> args;
        std::string stdin_path;
        bool to_file;
    } cases[] = {
        {{sample_in}, "", false},
        {{}, sample_in, false},
        {{"-"}, sample_in, false},
        {{"-o", out, sample_in}, "", true},
        {{"--output=" + out, "-"}, sample_in, true},
        {{"-o", "-", sample_in}, "", false},
        {{"-f", "MS-CP949", "-t", "UCS-2LE", sample_in}, "", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Three cases need no such file and two write it. Removing it first keeps a run that
        // writes nothing from passing on what an earlier case left; a failed removal does not
        // matter.
        std::remove(out.c_str());
        run_result r = run(cmd(c.args), c.stdin_path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(c.to_file ? tool::read_file(out) : r.out, expected);
        if (c.to_file) {
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(Tool, UsualSpellingsOfTheEncodingNames) {
    // Six source names by two target names. The options are given once in the joined form,
    // --from-code=NAME, and once with the value as the next argument.
    for (const char *from : {"CP949", "cp949", "UHC", "ms949", "Windows-949", "ms-cp949"})
        for (const char *to : {"UCS-2LE", "ucs2le"}) {
            run_result r =
                run(cmd({std::string("--from-code=") + from, "--to-code", to, sample_in}));
            EXPECT_EQ(r.status, 0) << from << " " << to << ": " << r.err;
            EXPECT_EQ(r.out, expected) << from << " " << to;
        }
}

TEST_F(Tool, FilesAreConcatenatedIntoOneStream) {
    const std::string text = tool::read_file(sample_in);
    // Cut inside the double-byte character at the start, with an empty
    // file between the halves.
    ASSERT_GE(static_cast<unsigned char>(text[0]), 0x80);
    // File a holds byte 0, b holds bytes 1 to 100 and c the rest from 101. A converter that reset
    // its state at a file boundary would see a lone lead byte in a and report an error.
    std::string a = dir.put("a", text.substr(0, 1)), e = dir.put("e", "");
    std::string b = dir.put("b", text.substr(1, 100)), c = dir.put("c", text.substr(101));
    // The "-" between b and c reads an empty standard input, so this source too has to add nothing
    // and leave the stream whole.
    run_result r = run(cmd({a, e, b, "-", c}), dir.put("empty-stdin", ""));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_F(Tool, ReadAndWriteBuffersOfEverySizeGiveTheSameBytes) {
    // Each read size cuts characters at other places, each write size makes
    // the module stop for room at other characters.
    const std::string hex_input = "x\xB0 y\xB0\xA1\n\x80\x41z";
    // Traced: x; B0 20 is illegal and gives one escape per byte; y; B0 A1 is U+AC00, stored as 00
    // AC; the newline; 80 41 is illegal and gives two more escapes; z. The length 2 is needed
    // because that literal starts with NUL.
    const std::string hex_expected = ucs2("x") + ucs2("IL--B0IL--20") + ucs2("y") +
                                     std::string("\0\xAC", 2) + ucs2("\n") + ucs2("IL--80IL--41") +
                                     ucs2("z");
    // Twenty-five pairs of sizes, three runs each. A write size of 1 is smaller than one UCS-2
    // character and a read size of 1 splits each double-byte one, so both sides have to carry
    // parts over.
    for (int read_size : {1, 2, 3, 5, 64}) {
        for (int write_size : {1, 2, 3, 7, 4096}) {
            SCOPED_TRACE("read " + std::to_string(read_size) + " write " +
                         std::to_string(write_size));
            std::vector<std::string> sizes = {"--debug-read-size=" + std::to_string(read_size),
                                              "--debug-write-size=" + std::to_string(write_size)};
            run_result r = run(cmd({sizes[0], sizes[1], sample_in}));
            EXPECT_EQ(r.status, 0) << r.err;
            // EXPECT_TRUE on the comparison and not EXPECT_EQ, which would print both long binary
            // strings when they differ.
            EXPECT_TRUE(r.out == expected);
            r = feed(hex_input, {sizes[0], sizes[1], "--illegal=hex"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, hex_expected);
            // IL--41 is a complete escape and becomes the single raw byte 41, "A". The hyphen and
            // the unfinished IL--4 stay text at two bytes each, so the output has an odd length: 1
            // + 6 * 2 = 13 bytes.
            r = feed("IL--41-IL--4", {sizes[0], sizes[1], "--restore=illegal"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "A" + ucs2("-IL--4"));
        }
    }
}

TEST_F(Tool, IllegalInputPolicies) {
    // B0 20: a lead byte and a space, one two-byte illegal sequence.
    const std::string input = "A\xB0 B";
    // B0 20 counts as one sequence: replace gives a single "?" for both bytes, hex gives one
    // escape for each, and discard drops the space along with the lead byte. With stop the "A"
    // before it is still written. The last case shows that a later -t without a suffix does not
    // take back the //IGNORE of an earlier one.
    struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{}, 1, ucs2("A")},
        {{"--illegal=stop"}, 1, ucs2("A")},
        {{"-c"}, 0, ucs2("AB")},
        {{"--illegal=discard"}, 0, ucs2("AB")},
        {{"--illegal=replace"}, 0, ucs2("A?B")},
        {{"--illegal=hex"}, 0, ucs2("AIL--B0IL--20B")},
        {{"--illegal=hex", "-c"}, 0, ucs2("AB")},  // the last one given wins
        // A suffix is its option in its place.
        {{"--illegal=hex", "-t", "UCS-2LE//IGNORE"}, 0, ucs2("AB")},
        {{"-t", "UCS-2LE//IGNORE", "--illegal=hex"}, 0, ucs2("AIL--B0IL--20B")},
        {{"-t", "UCS-2LE//IGNORE", "-t", "UCS-2LE"}, 0, ucs2("AB")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        run_result r = feed(input, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        // A message appears exactly when the run fails; the policies that carry on are silent.
        EXPECT_EQ(r.err.empty(), c.status == 0) << r.err;
    }
}

TEST_F(Tool, ErrorMessagesNameThePlaceAndTheBytes) {
    struct {
        std::string input;
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {"A\xB0 B", {}, ucs2("A"), "illegal input sequence at byte 1 (line 1, column 2): B0 20"},
        // Accepted by the reader but without a Unicode value.
        {"ab\n\xB0\xA1x\n12\x80\x41",
         {},
         ucs2("ab\n") + std::string("\0\xAC", 2) + ucs2("x\n12"),
         "illegal input sequence at byte 9 (line 3, column 3): 80 41"},
        {"\n\n\xFF\x41",
         {"--debug-read-size=1"},
         ucs2("\n\n"),
         "illegal input sequence at byte 2 (line 3, column 1): FF 41"},
        {"A\xB0",
         {},
         ucs2("A"),
         "incomplete character at end of input at byte 1 (line 1, column 2): B0"},
        {"\xB0\xA1\n\xC7",
         {"--debug-read-size=1"},
         std::string("\0\xAC", 2) + ucs2("\n"),
         "incomplete character at end of input at byte 3 (line 2, column 1): C7"},
        // Policies do not apply to a character cut by the end of the input.
        {"A\xB0",
         {"--illegal=replace"},
         ucs2("A"),
         "incomplete character at end of input at byte 1 (line 1, column 2): B0"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        run_result r = feed(c.input, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "icvconv: " + stdin_name + ": " + c.err + "\n");
    }
}

// The byte over all input, the line and column in the file named: the one
// where the bad bytes begin, also when a character starts in the file
// before, and in one-shot runs too.
TEST_F(Tool, ErrorInALaterFileCountsBytesOverAllInputAndLinesInTheFile) {
    struct {
        std::string first, second;
        std::vector<std::string> args;
        const char *in;  // "first" or "second": the file named
        std::string where;
        std::string out;
    } cases[] = {
        {"ab\ncd\n",
         "x\ny\xB0 z",
         {},
         "second",
         "byte 9 (line 2, column 2): B0 20",
         ucs2("ab\ncd\nx\ny")},
        {"ab\ncd\n",
         "x\ny\xB0 z",
         {"--one-shot"},
         "second",
         "byte 9 (line 2, column 2): B0 20",
         ucs2("ab\ncd\nx\ny")},
        // No newline before the error: the column counts from the file's start.
        {"ab\n",
         "xy\x80 ",
         {"--one-shot"},
         "second",
         "byte 5 (line 1, column 3): 80 20",
         ucs2("ab\nxy")},
        {"a\xB0", " xyz", {}, "first", "byte 1 (line 1, column 2): B0 20", ucs2("a")},
        {"a\xB0",
         "\xA1xy\x80 ",
         {},
         "second",
         "byte 5 (line 1, column 4): 80 20",
         ucs2("a") + std::string("\0\xAC", 2) + ucs2("xy")},  // U+AC00 between
        // The first file's lines end where the second begins, inside the cut character.
        {"a\xB0",
         "\xA1\nxy\x80 ",
         {},
         "second",
         "byte 6 (line 2, column 3): 80 20",
         ucs2("a") + std::string("\0\xAC", 2) + ucs2("\nxy")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.first + "|" + c.second));
        const std::string a = dir.put("first", c.first), b = dir.put("second", c.second);
        const std::string out = dir.file("out");
        std::vector<std::string> args = c.args;
        // The first element is spelled std::string because a braced list in a range-for needs one
        // common element type; a bare literal beside strings would not compile.
        for (const std::string &arg : {std::string("-o"), out, a, b}) args.push_back(arg);
        run_result r = run(cmd(args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "icvconv: " + dir.file(c.in) + ": illegal input sequence at " + c.where + "\n");
        EXPECT_EQ(tool::read_file(out), c.out);  // what came before is kept
    }
}

TEST_F(Tool, HeldEscapeCharactersAreWrittenAtTheEnd) {
    // A finished escape becomes one raw byte: IL--41 gives 41, "A", and IL--4a shows that small
    // hex digits count too. What only begins like an escape is held until the input settles it,
    // and comes out as text if the input ends first. Repeated options add up, "none" clears those
    // before it, and an option after "none" counts again.
    struct {
        std::string input;
        std::vector<std::string> restore;  // one --restore option each
        std::string out;
    } cases[] = {
        {"xIL--4", {"illegal"}, ucs2("xIL--4")},
        {"xIL", {"illegal"}, ucs2("xIL")},
        {"IL--41", {"illegal"}, "A"},
        {"IL--4a NI--42", {"illegal"}, "J" + ucs2(" NI--42")},
        {"NI--42IL--41", {"non-identical"}, "B" + ucs2("IL--41")},
        {"NI--42IL--41", {"illegal,non-identical"}, "BA"},
        {"NI--42IL--41", {"non-identical,illegal"}, "BA"},
        {"NI--42IL--41", {"illegal", "non-identical"}, "BA"},
        {"IL--41", {"none"}, ucs2("IL--41")},
        {"IL--41", {"illegal", "none"}, ucs2("IL--41")},
        {"IL--41", {"none", "illegal"}, "A"},
    };
    // With a read size of 1 each escape is spread over many reads, so the held characters must
    // survive from one to the next; with 65536 the whole input fits in one read.
    for (auto &c : cases)
        for (const char *read_size : {"--debug-read-size=1", "--debug-read-size=65536"}) {
            std::vector<std::string> args{read_size};
            for (const std::string &kinds : c.restore) args.push_back("--restore=" + kinds);
            SCOPED_TRACE(c.input + " " + testing::PrintToString(args));
            run_result r = feed(c.input, args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, c.out);
        }
}

TEST_F(Tool, HeldEscapeCharactersAreWrittenBeforeAnError) {
    // The input ends one hex digit short, so the five held characters are written as text, 10
    // bytes in all.
    run_result r = feed("IL--4", {"--restore=illegal"});
    EXPECT_EQ(r.out, ucs2("IL--4"));
    // The escape's start is held when the illegal pair comes; both reach the
    // output in their order, then the stop.
    r = feed("aIL\xB0 ", {"--restore=illegal"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, ucs2("aIL"));
    EXPECT_EQ(r.err, "icvconv: " + stdin_name +
                         ": illegal input sequence at byte 3 (line 1, column 4): B0 20\n");
}

TEST_F(Tool, NonIdenticalPoliciesChangeNothingForThisPair) {
    // Every CP949 character exists in UCS-2LE.
    for (const char *policy : {"replace", "discard", "hex", "translit"}) {
        run_result r = run(cmd({std::string("--non-identical=") + policy, sample_in}));
        EXPECT_EQ(r.status, 0) << policy << ": " << r.err;
        EXPECT_EQ(r.out, expected) << policy;
    }
}

TEST_F(Tool, NulIsAnOrdinaryCharacterWhenStreaming) {
    // The length is passed because a string built from the bare literal would end at the NUL.
    // Expected are three characters of two bytes each: 41 00, 00 00, 42 00. One-shot conversion
    // treats the same input differently, see OneShot.
    run_result r = feed(std::string("A\0B", 3));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("A\0\0\0B\0", 6));
}

TEST_F(Tool, OneShot) {
    // Two results differ from streaming. A NUL stops the run with status 1 unless --skip-nul drops
    // it, which turns "A\0B" into "AB". And --illegal=replace also covers a character cut by the
    // end of the input: "A\xB0" becomes "A?" with status 0, where a streaming run reports it as
    // incomplete.
    struct {
        std::string input;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"A\xB0\xA1", {}, 0, std::string("A\0\0\xAC", 4), ""},
        {std::string("A\0B", 3),
         {},
         1,
         ucs2("A"),
         "one-shot conversion stopped at NUL at byte 1 (line 1, column 2): 00; use --skip-nul to "
         "drop NUL bytes"},
        {std::string("A\0B", 3), {"--skip-nul"}, 0, ucs2("AB"), ""},
        {"A\xB0",
         {},
         1,
         ucs2("A"),
         "incomplete character at end of input at byte 1 (line 1, column 2): B0"},
        {"A\xB0", {"--illegal=replace"}, 0, ucs2("A?"), ""},
        {"\n\xB0 A",
         {},
         1,
         ucs2("\n"),
         "illegal input sequence at byte 1 (line 2, column 1): B0 20"},
        {"\xB0 A", {"--illegal=replace"}, 0, ucs2("?A"), ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input) + " " + testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        // Added here so that the table holds only what differs between the cases.
        args.insert(args.begin(), "--one-shot");
        run_result r = feed(c.input, args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err.empty() ? "" : "icvconv: " + stdin_name + ": " + c.err + "\n");
    }
    // Several files form one input here as well, so naming the sample twice must give its
    // conversion twice.
    run_result r = run(cmd({"--one-shot", sample_in, sample_in}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected + expected);
}

TEST_F(Tool, UsageErrors) {
    // Each "said" is only a part of the message. Those that end in "\n" also pin its end: after
    // "//IGNORE" the text goes on to explain the suffix, but once a later option has taken its
    // place, "replace" must be the last word. "--s" is ambiguous because --silent and --skip-nul
    // both begin with it.
    struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--no-such-option"}, "Try 'icvconv --help'"},
        // getopt passes over the file name to reach the option.
        {{"some-file", "--no-such-option"}, "unrecognized option '--no-such-option'"},
        {{"some-file", "--s"}, "is ambiguous"},
        {{"--illegal=ignore"}, "invalid --illegal policy 'ignore'"},
        {{"--non-identical=stop"}, "invalid --non-identical policy 'stop'"},
        {{"--restore=everything"}, "invalid --restore list 'everything'"},
        {{"--skip-nul"}, "--skip-nul needs --one-shot"},
        {{"--one-shot", "-c"}, "--one-shot knows only --illegal=stop or --illegal=replace"},
        {{"--one-shot", "--illegal=hex"}, "--one-shot knows only"},
        {{"--one-shot", "--restore=illegal"}, "--one-shot cannot be combined"},
        {{"--one-shot", "--non-identical=discard"}, "--one-shot cannot be combined"},
        // A suffix is named, since no option was typed for it; an option
        // after it takes its place.
        {{"--one-shot", "-t", "UCS-2LE//IGNORE"}, "replace (//IGNORE asks for --illegal=discard)"},
        {{"--one-shot", "-t", "UCS-2LE//IGNORE", "--illegal=hex"}, "replace\n"},
        {{"--one-shot", "-t", "UCS-2LE//IGNORE", "-c"}, "replace\n"},
        {{"--one-shot", "-t", "UCS-2LE//TRANSLIT"},
         "--restore (//TRANSLIT asks for --non-identical=translit)"},
        {{"--one-shot", "-t", "UCS-2LE//TRANSLIT", "--non-identical=hex"}, "--restore\n"},
        {{"-f"}, "requires an argument"},
        {{"-f", ""}, "icvconv: no encoding name in '' (see icvconv --list"},
        {{"-t", "//IGNORE"}, "icvconv: no encoding name in '//IGNORE'"},
        {{"--debug-read-size=0"}, "invalid buffer size '0'"},
        {{"--debug-read-size=4k"}, "invalid buffer size '4k'"},
        {{"--illegal=Discard"}, "invalid --illegal policy 'Discard'"},
        {{"--restore=illegal,"}, "invalid --restore list 'illegal,'"},
        {{"--restore="}, "invalid --restore list ''"},
        {{"--debug-write-size=0"}, "invalid buffer size '0'"},
    };
    for (auto &c : cases) {
        run_result r = run(cmd(c.args));
        // Status 2 keeps a wrong command line apart from status 1, which the conversion errors
        // above give.
        EXPECT_EQ(r.status, 2) << testing::PrintToString(c.args);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Tool, HelpAndVersion) {
    run_result r = run(cmd({"--help"}));
    EXPECT_EQ(r.status, 0);
    for (const char *s : {"Usage: icvconv", "--from-code", "--illegal=POLICY", "--one-shot",
                          "into memory", "--progress", "Exit status"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
    EXPECT_EQ(r.out.find("--debug-read-size"), std::string::npos);  // for tests only
    EXPECT_EQ(run(cmd({"-?"})).out, r.out);
    EXPECT_EQ(run(cmd({"some-file", "-?"})).out, r.out);
    EXPECT_EQ(run(cmd({"--verbose", "some-file", "-?s"})).out, r.out);  // -? before another
    EXPECT_EQ(run(cmd({"--verbose", "-?s"})).out, r.out);               // right after a long option
    r = run(cmd({"--usage"}));
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the rest of the text.
    EXPECT_EQ(r.out.rfind("Usage: icvconv [-cls?V] [-f NAME] [-t NAME] [-o FILE]", 0), 0u) << r.out;
    for (const char *s : {"--silent", "--verbose", "--one-shot", "[FILE...]"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
    r = run(cmd({"--version"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("icvconv (icv) ", 0), 0u) << r.out;
    EXPECT_EQ(run(cmd({"-V"})).out, r.out);
}

TEST_F(Tool, ListShowsModulesAndAliases) {
    run_result r = run(cmd({"-l", "--verbose"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("(none)"), std::string::npos) << r.out;
    for (const char *s :
         {"  MS-CP949 -> UCS-2LE\n", "CP949, UHC, MS949, MSCP949, WINDOWS-949 -> MS-CP949",
          "UCS2LE -> UCS-2LE"})
        EXPECT_NE(r.out.find(s), std::string::npos) << r.out;

    // iconv's form, for scripts: every name and alias once, sorted.
    r = run(cmd({"-l"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole listing is compared, so adding a module or an alias to the build means adding its
    // line here, in sorted place and with the two slashes.
    EXPECT_EQ(
        r.out,
        "CP949//\nMS-CP949//\nMS949//\nMSCP949//\nUCS-2LE//\nUCS2LE//\nUHC//\nWINDOWS-949//\n");
    // The scratch directory exists but holds no modules: that is an empty list and a success. A
    // directory that cannot be read, as below, is an error with status 2.
    r = run(cmd({"-l", "--module-dir=" + dir.path()}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    r = run(cmd({"--list", "--verbose", "--module-dir=" + dir.path()}));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Modules in " + dir.path() + ":\n  (none)\n"), std::string::npos) << r.out;

    r = run(cmd({"-l", "--module-dir=/nonexistent/icv"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/nonexistent/icv"), std::string::npos) << r.err;
    // Going through env sets the variable for this one child only; setenv in the test process
    // would carry over into later runs.
    r = run({"/usr/bin/env", "ICV_MODULE_DIR=/nonexistent/icv", icvconv, "-l"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "icvconv: cannot read module directory /nonexistent/icv: No such file or "
              "directory\n");
    // On one stream, the readable listing's header comes before its error.
    r = run({"/bin/sh", "-c", "ICV_MODULE_DIR=/nonexistent/icv \"$0\" -l --verbose 2>&1", icvconv});
    EXPECT_EQ(r.status, 2);
    // The shell takes the first argument after its script as $0, here the program's path, and 2>&1
    // sends both streams into one pipe. The order holds only if the header has left the program's
    // buffer before the error is written.
    EXPECT_EQ(r.out,
              "Modules in /nonexistent/icv:\nicvconv: cannot read module directory "
              "/nonexistent/icv: No such file or directory\n");
}

// A copy of the program in a tree of its own takes the modules of that
// tree, before those beside the library it was linked with.
TEST_F(Tool, ACopyOfTheProgramTakesTheModulesBesideIt) {
    const std::string bin = dir.file("bin"), copy = bin + "/icvconv";
    // MODULE_DIR_FROM_BIN is the path from the program's directory to its modules, so joined to
    // the new bin it names the place where the copy should look.
    const std::string modules = bin + "/" + MODULE_DIR_FROM_BIN;
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    // mkdir -p is used because the relative path may have several parts, and mkdir(2) makes only
    // the last one.
    ASSERT_EQ(run({"/bin/mkdir", "-p", modules}).status, 0);
    tool::write_file(copy, tool::read_file(icvconv));
    // write_file creates an ordinary file without execute permission, so without this the copy
    // could not be started.
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    char resolved[PATH_MAX];
    // The program is expected to print the resolved path, while the one built above may contain
    // ".." or symbolic links. realpath needs the directory to exist, so it comes after the mkdir.
    ASSERT_NE(realpath(modules.c_str(), resolved), nullptr);
    run_result r = run({copy, "-l", "--verbose"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The directory was left empty on purpose: "(none)" proves that the copy looked here, as the
    // modules of the build would otherwise be listed.
    EXPECT_NE(r.out.find("Modules in " + std::string(resolved) + ":\n  (none)\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Tool, MissingInputOrModuleFailsBeforeTouchingTheOutput) {
    const std::string out = dir.file("out");
    const std::string missing = dir.file("missing.txt");
    // In the first case the readable sample comes before the missing file, so it is not enough to
    // open inputs as they are reached: all must be checked before the output is created. The UTF-8
    // case leaves its message open after "in", where the module directory of the build follows.
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-o", out, sample_in, missing}, "icvconv: " + missing + ": No such file or directory\n"},
        {{"-o", out, dir.path()}, "icvconv: " + dir.path() + ": Is a directory\n"},
        {{"-o", out, "-t", "UTF-8", sample_in}, "icvconv: no module for MS-CP949 to UTF-8 in "},
        {{"-o", out, "--module-dir=" + dir.path(), sample_in},
         "icvconv: no module for MS-CP949 to UCS-2LE in " + dir.path() + " (see icvconv --list)\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        run_result r = run(cmd(c.args));
        EXPECT_EQ(r.status, 2);
        // Only the beginning is compared, as one expected text is cut short; the next two checks
        // make sure that nothing but the rest of that line follows.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line";
        EXPECT_FALSE(tool::exists(out));
    }
}

TEST_F(Tool, OutputThatCannotBeWritten) {
    // The two cases fail at different moments: the first path cannot be opened at all, while
    // /dev/full opens normally and then refuses each write with ENOSPC.
    struct {
        std::string out;
        std::string err;
    } cases[] = {
        {"/nonexistent/dir/out", "icvconv: /nonexistent/dir/out: No such file or directory\n"},
        {"/dev/full", "icvconv: /dev/full: write error: No space left on device\n"},
    };
    for (auto &c : cases) {
        run_result r = run(cmd({"-o", c.out, sample_in}));
        EXPECT_EQ(r.status, 2) << c.out;
        EXPECT_EQ(r.err, c.err);
    }
    // An output that is also an input is converted in place: the result
    // replaces the file at the end.
    std::string in = dir.put("in.txt", "abc");
    // Opening the output with truncation before reading would leave nothing to convert. The three
    // bytes must come back as the six of their UCS-2LE form.
    run_result r = run(cmd({"-o", in, in}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tool::read_file(in), ucs2("abc"));
}

TEST_F(Tool, AnswersThatCannotBeWrittenFail) {
    // The help, the version and the listings go to standard output too: a
    // full disk there is an I/O error, not a success.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, {"--version"}, {"-l"}, {"-l", "--verbose"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        // run() opens /dev/full and puts it on descriptor 1, so the program starts normally and
        // meets the error only on writing. If the text is buffered, that happens as late as the
        // final flush, whose result must therefore count.
        run_result r = run(cmd(args), "", "/dev/full");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "icvconv: (standard output): write error: No space left on device\n");
    }
}

// Runs icvconv with a pseudo-terminal as standard error and, unless
// redirected, as standard input and output; returns what the terminal shows.
struct pty_result {
    // The exit status, or 128 plus the signal number: a child ended by SIGTERM (15) gives 143.
    int status;
    // Standard error and, unless redirected, standard output arrive here mixed. A terminal
    // normally turns "\n" into "\r\n", so tests look for pieces within a line and do not compare
    // whole output.
    std::string shown;
};

// forkpty gives the child a new terminal as descriptors 0, 1 and 2, and a descriptor of -1 leaves
// the terminal in that place. The parent collects what is shown until the terminal closes. The
// feeder runs beside that loop on its own thread, since it may block on a pipe while the child
// waits for its terminal output to be read.
pty_result run_on_terminal(const std::vector<std::string> &argv, int stdin_fd = -1,
                           int stdout_fd = -1, const std::function<void()> &feeder = {}) {
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        // The copy made by dup2 does not inherit close-on-exec, so it survives execv even when the
        // caller opened the original with O_CLOEXEC.
        if (stdin_fd >= 0) dup2(stdin_fd, 0);
        if (stdout_fd >= 0) dup2(stdout_fd, 1);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process, which would otherwise run or be written twice.
        _exit(127);
    }
    std::thread feeding;
    // An empty std::function tests as false, so no thread is started by default. Starting it after
    // the fork also means that whatever the feeder closes is already open in the child.
    if (feeder) feeding = std::thread(feeder);
    pty_result r{-1, ""};
    char buf[4096];
    while (true) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            r.shown.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EIO once the child has gone
    }
    // Destroying a thread that was not joined ends the program, and the feeders use the caller's
    // local variables by reference, so the thread has to finish before this function returns.
    if (feeding.joinable()) feeding.join();
    int status = 0;
    waitpid(pid, &status, 0);
    // Closed only after the child has been waited for: closing the master side hangs up the
    // terminal, and the SIGHUP could kill a child that is still finishing.
    close(master);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

TEST_F(Tool, RefusesBinaryOutputToATerminal) {
    // Whatever the target is called.
    for (const char *to : {"UCS-2LE", "ucs2le", "UCS2LE//IGNORE"}) {
        pty_result r = run_on_terminal(cmd({"-t", to, sample_in}));
        EXPECT_EQ(r.status, 2) << to;
        EXPECT_NE(r.shown.find("icvconv: refusing to write UCS-2LE output to a terminal; use -o "
                               "FILE or a pipe, or --force"),
                  std::string::npos)
            << to << ": " << r.shown;
    }

    pty_result r = run_on_terminal(cmd({"--force", sample_in}));
    EXPECT_EQ(r.status, 0) << r.shown;
    // The terminal may change bytes on their way, so the content is not compared; half the
    // expected size is a loose sign that the output did go through.
    EXPECT_GE(r.shown.size(), expected.size() / 2);

    const std::string out = dir.file("out");
    // Standard output is still the terminal here, but the data goes to a file, so there is nothing
    // to refuse.
    r = run_on_terminal(cmd({"-o", out, sample_in}));
    EXPECT_EQ(r.status, 0) << r.shown;
    EXPECT_EQ(tool::read_file(out), expected);

    // Text output is fine on a terminal.
    std::string wide_in = dir.put("wide.txt", ucs2("plain text\n"));
    r = run_on_terminal(cmd({"-f", "UCS-2LE", "-t", "MS-CP949", wide_in}));
    EXPECT_EQ(r.status, 0) << r.shown;
    EXPECT_NE(r.shown.find("plain text"), std::string::npos) << r.shown;
}

TEST_F(Tool, ProgressLineOnlyOnATerminal) {
    // Not a terminal: nothing on standard error.
    run_result quiet = run(cmd({"--progress", sample_in}));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, expected);
    // A terminal, but a run shorter than half a second: nothing either.
    const std::string quick = dir.file("quick");
    pty_result brief = run_on_terminal(cmd({"--progress", "-o", quick, sample_in}));
    EXPECT_EQ(brief.status, 0) << brief.shown;
    EXPECT_EQ(brief.shown, "");

    // A slow pipe keeps the conversion going long enough for a line.
    int in[2];
    // If the command inherited the write end, its own copy would keep the pipe open, and it would
    // wait forever for the end of its input.
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);  // the command must not inherit the write end
    const std::string out = dir.file("out");
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out_fd, 0);
    // 256 KiB is more than a pipe holds by default on Linux (64 KiB), so a write returns only once
    // the command has read most of the chunk.
    const std::string chunk(256 * 1024, 'a');
    int write_end = in[1];
    pty_result r = run_on_terminal(cmd({"--progress"}), in[0], out_fd, [&] {
        for (int i = 0; i < 3; ++i) {
            if (write(write_end, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                break;
            // Three pauses of 400 ms keep the input open for about 1.2 seconds, well past the half
            // second before which no line is shown.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        // This is the last write end, so closing it gives the command its end of input; without it
        // run_on_terminal would not return.
        close(write_end);
    });
    close(in[0]);
    close(out_fd);
    EXPECT_EQ(r.status, 0) << r.shown;
    EXPECT_NE(r.shown.find("icvconv: "), std::string::npos) << r.shown;
    EXPECT_NE(r.shown.find(" MiB/s"), std::string::npos) << r.shown;
    EXPECT_EQ(r.shown.back(), '\n') << "the line is ended at the end of the run";
    EXPECT_EQ(tool::read_file(out), ucs2(chunk + chunk + chunk));

    // An input of a known size, into a slow pipe: the line tells how much of it is done.
    const std::string mebibyte = chunk + chunk + chunk + chunk;
    // Four chunks of 256 KiB are exactly 1 MiB, which the line must show as "1.0 MiB". The total
    // comes from the file's size, which the pipe above could not offer.
    const std::string known = dir.put("known", mebibyte);
    int slow[2];
    ASSERT_EQ(pipe2(slow, O_CLOEXEC), 0);
    std::string got;
    r = run_on_terminal(cmd({"--progress", known}), -1, slow[1], [&] {
        // While this process kept a write end open, the final read loop would never see the end of
        // the data. It is closed here because the feeder starts after the fork, when the child
        // already has its copy.
        close(slow[1]);  // the command holds its own copy
        char buf[65536];
        ssize_t n;
        // Three reads take at most 192 KiB of the 2 MiB of output, and the pipe holds little more,
        // so the command stays blocked in its writes for the 1.2 seconds of pauses. The loop after
        // this one takes the rest without waiting.
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if ((n = read(slow[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        }
        while ((n = read(slow[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    });
    close(slow[0]);
    EXPECT_EQ(r.status, 0) << r.shown;
    EXPECT_NE(r.shown.find(" MiB of 1.0 MiB ("), std::string::npos) << r.shown;
    EXPECT_NE(r.shown.find("%), "), std::string::npos) << r.shown;
    // The feeder thread filled this string, and reading it here needs no lock because
    // run_on_terminal has joined that thread.
    EXPECT_TRUE(got == ucs2(mebibyte));
}

}  // namespace
