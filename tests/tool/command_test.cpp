// icvconv's command line as iconv users type it, one row a run: arguments,
// standard input, the exact bytes on standard output, a fragment of
// standard error, the exit status, and files before and after. Then what a
// table cannot hold: a killed run, an output on a terminal.

#include <gtest/gtest.h>
#include <limits.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "tool_support.h"

namespace {

using icvtest::ucs2;
using icvtest::ucs2_units;

// Runs the icvconv program as a child process and checks what its caller can observe: output
// bytes, messages, exit status and the files left behind. One table of rows feeds a parameterised
// test that turns a row into a scratch directory, an argument list and redirections. The tests
// after it need process control of their own: signals sent midway, another user, a set-user-ID
// copy, a preloaded library or a pseudo-terminal. Work happens in fresh scratch directories, so
// the tests share no files with one another. Some skip themselves without root or where the build
// or system lacks what they need.
const std::string icvconv = ICVCONV_PATH;
// The length is given because the first byte is NUL, where a plain C string would end.
const std::string hangul_ga = std::string("\0\xAC", 2);  // U+AC00 in UCS-2LE, B0 A1 in CP949

using files = std::vector<std::pair<std::string, std::string>>;

// Rows use designated initialisers, which must follow the order of these fields. A field left out
// keeps its default, so a row that names only arguments expects empty output, a silent standard
// error and status 0.
struct command_case {
    const char *what;
    // "@name" stands for the file "name" in the run's scratch directory.
    std::vector<std::string> args;
    // Reaches the program through a file in the scratch directory, not a pipe, and is ignored when
    // stdin_file is set.
    std::string in = "";
    std::string out = "";
    std::string err = "";  // a fragment of standard error; empty: nothing on it
    int status = 0;
    files before = {};
    // Only the files listed here are compared; a row may leave out an input whose content is of no
    // interest.
    files after = {};
    std::string stdin_file = "";   // a scratch file as standard input instead of `in`
    std::string stdout_file = "";  // standard output appended to this scratch file
    // Takes precedence over stdout_file.
    bool stdout_closed = false;    // standard output closed instead
    // Counted as newline characters, so a second message slipping in fails the row even when the
    // fragment is found.
    int err_lines = 1;             // lines on standard error when err is given
};

// Makes a failing row show its description in the test output in place of a dump of the struct.
void PrintTo(const command_case &c, std::ostream *os) {
    *os << c.what;
}

const command_case cases[] = {
    // Converting a file onto itself, every way in.
    {.what = "in place, named input",
     .args = {"-o", "@f", "@f"},
     .before = {{"f", "ab\xB0\xA1"}},
     .after = {{"f", ucs2("ab") + hangul_ga}}},
    {.what = "in place, standard input",
     .args = {"-o", "@f"},
     .before = {{"f", "ab\xB0\xA1"}},
     .after = {{"f", ucs2("ab") + hangul_ga}},
     .stdin_file = "f"},
    {.what = "in place, standard input named '-'",
     .args = {"-o", "@f", "-"},
     .before = {{"f", "ab\xB0\xA1"}},
     .after = {{"f", ucs2("ab") + hangul_ga}},
     .stdin_file = "f"},
    {.what = "in place, one-shot",
     .args = {"--one-shot", "-o", "@f"},
     .before = {{"f", "ab\xB0\xA1"}},
     .after = {{"f", ucs2("ab") + hangul_ga}},
     .stdin_file = "f"},
    {.what = "in place, stopped by illegal input: the file is left as it was",
     .args = {"-o", "@f", "@f"},
     .err = "illegal input sequence at byte 2 (line 1, column 3): B0 20",
     .status = 1,
     .before = {{"f", "ab\xB0 c"}},
     .after = {{"f", "ab\xB0 c"}},
     .err_lines = 2},
    {.what = "in place from standard input, stopped: the file is left as it was",
     .args = {"-o", "@f"},
     .err = "f: left as it was, since the conversion stopped before the end of it",
     .status = 1,
     .before = {{"f", "ab\xB0 c"}},
     .after = {{"f", "ab\xB0 c"}},
     .stdin_file = "f",
     .err_lines = 2},
    {.what = "in place, characters without an equivalent: the file is left as it was",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949", "-o", "@f", "@f"},
     .err = "f: left as it was, since its characters without an equivalent would have become '?'",
     .status = 1,
     .before = {{"f", ucs2("A") + "\xAC\x20"}},
     .after = {{"f", ucs2("A") + "\xAC\x20"}},
     .err_lines = 2},
    {.what = "stopped by illegal input: the converted part replaces another target",
     .args = {"-o", "@t", "@in"},
     .err = "illegal input sequence at byte 2 (line 1, column 3): B0 20",
     .status = 1,
     .before = {{"in", "ab\xB0 c"}, {"t", "old"}},
     .after = {{"in", "ab\xB0 c"}, {"t", ucs2("ab")}}},
    {.what = "a target with a name of 250 bytes",
     .args = {"-o", "@" + std::string(250, 't'), "@in"},
     .before = {{"in", "x"}},
     .after = {{std::string(250, 't'), ucs2("x")}}},
    {.what = "an existing -o target is replaced",
     .args = {"-o", "@t", "@in"},
     .before = {{"in", "x"}, {"t", "old"}},
     .after = {{"t", ucs2("x")}}},

    // Standard output that is an input would grow without end.
    {.what = "standard output appended to a named input",
     .args = {"@f"},
     .err = "f: input file is output file",
     .status = 2,
     .before = {{"f", "abc"}},
     .after = {{"f", "abc"}},
     .stdout_file = "f"},
    {.what = "standard output appended to standard input",
     .args = {},
     .err = "(standard input): input file is output file",
     .status = 2,
     .before = {{"f", "abc"}},
     .after = {{"f", "abc"}},
     .stdin_file = "f",
     .stdout_file = "f"},
    {.what = "standard output closed: -o still writes its target",
     .args = {"-o", "@t"},
     .in = "ab",
     .after = {{"t", ucs2("ab")}},
     .stdout_closed = true},
    {.what = "standard output closed: -o still writes its target from a named input",
     .args = {"-o", "@t", "@in"},
     .before = {{"in", "ab"}, {"t", "old"}},
     .after = {{"t", ucs2("ab")}},
     .stdout_closed = true},
    {.what = "standard output closed: writing to it is an error",
     .args = {"@in"},
     .err = "icvconv: (standard output): write error: Bad file descriptor",
     .status = 2,
     .before = {{"in", "ab"}},
     .stdout_closed = true},
    {.what = "standard output appended to another file",
     .args = {"@in"},
     .before = {{"in", "x"}, {"log", "old"}},
     .after = {{"log", "old" + ucs2("x")}},
     .stdout_file = "log"},

    // Inputs are opened before the output is touched.
    {.what = "a missing input leaves an existing target alone",
     .args = {"-o", "@t", "@in", "@missing"},
     .err = "missing: No such file or directory",
     .status = 2,
     .before = {{"in", "x"}, {"t", "old"}},
     .after = {{"t", "old"}}},
    {.what = "an abbreviation finds only the options that --help shows",
     .args = {"--re=illegal"},
     .in = "IL--41",
     .out = "\x41"},
    {.what = "a full device",
     .args = {"-o", "/dev/full"},
     .in = "abc",
     .err = "icvconv: /dev/full: write error: No space left on device",
     .status = 2},
    {.what = "a full device takes no held escape after a cut character",
     .args = {"--restore=illegal", "-o", "/dev/full"},
     .in = "IL\xB0",
     .err = "icvconv: /dev/full: write error: No space left on device",
     .status = 2,
     .err_lines = 2},
    {.what = "a full device takes no held escape at the end",
     .args = {"--restore=illegal", "-o", "/dev/full"},
     .in = "IL--4",
     .err = "icvconv: /dev/full: write error: No space left on device",
     .status = 2},
    {.what = "a full device, one-shot",
     .args = {"--one-shot", "-o", "/dev/full"},
     .in = "abc",
     .err = "icvconv: /dev/full: write error: No space left on device",
     .status = 2},
    {.what = "an empty input name is no file",
     .args = {""},
     .in = "abc",
     .err = "icvconv: '': No such file or directory",
     .status = 2},
    {.what = "an empty -o name is no file",
     .args = {"-o", ""},
     .in = "abc",
     .err = "icvconv: '': No such file or directory",
     .status = 2},
    {.what = "a target in a missing directory",
     .args = {"-o", "@no/dir/t"},
     .in = "abc",
     .err = "No such file or directory",
     .status = 2},

    // Characters MS-CP949 lacks, with no policy chosen: reported, status 1.
    {.what = "reverse, no policy: count and the first one's place",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949"},
     .in = ucs2("A\nB") + "\xAC\x20" + ucs2("C") + "\xAC\x20",
     .out = "A\nB?C?",
     .err = "(standard input): 2 characters without an equivalent in MS-CP949 written as '?', "
            "the first at byte 6 (line 2, column 2): AC 20; choose --non-identical=",
     .status = 1},
    {.what = "reverse, no policy, found in a later read",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949", "--debug-read-size=3", "@a", "@b"},
     .out = "AB?",
     .err = "b: 1 character without an equivalent in MS-CP949 written as '?', the first at "
            "byte 4 (line 1, column 2): AC 20;",
     .status = 1,
     .before = {{"a", ucs2("A")}, {"b", ucs2("B") + "\xAC\x20"}}},
    {.what = "reverse, no policy, one-shot",
     .args = {"--one-shot", "-f", "UCS-2LE", "-t", "MS-CP949"},
     .in = ucs2("AB") + "\xAC\x20",
     .out = "AB?",
     .err = "1 character without an equivalent in MS-CP949 written as '?', the first at byte 4 "
            "(line 1, column 3): AC 20",
     .status = 1},
    {.what = "reverse, no policy, the report follows an illegal-input error",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949"},
     .in = std::string("\xAC\x20", 2) + ucs2("A") + std::string("\x00\xD8", 2),
     .out = "?A",
     .err = "1 character without an equivalent",
     .status = 1,
     .err_lines = 2},
    {.what = "reverse, no policy, one-shot: the report follows an illegal-input error",
     .args = {"--one-shot", "-f", "UCS-2LE", "-t", "MS-CP949"},
     .in = std::string("\xAC\x20", 2) + ucs2("A") + std::string("\x00\xD8", 2),
     .out = "?A",
     .err = "1 character without an equivalent in MS-CP949 written as '?', the first at byte 0",
     .status = 1,
     .err_lines = 2},
    {.what = "reverse, no policy, the first is kept when more come in later reads",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949", "--debug-read-size=2"},
     .in = std::string("\xAC\x20", 2) + ucs2("A") + std::string("\xAC\x20", 2),
     .out = "?A?",
     .err = "2 characters without an equivalent in MS-CP949 written as '?', the first at byte 0 "
            "(line 1, column 1)",
     .status = 1},
    {.what = "reverse, no policy, a write error: no report beside it",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949", "-o", "/dev/full"},
     .in = ucs2("A") + "\xAC\x20",
     .err = "/dev/full: write error: No space left on device",
     .status = 2},
    {.what = "reverse, lines counted in whole units only",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949", "--non-identical=replace"},
     .in = std::string("A\n\0\xAC\0\xD8", 6),  // U+0A41, U+AC00, a lone surrogate
     .out = "?\xB0\xA1",
     .err = "illegal input sequence at byte 4 (line 1, column 3): 00 D8",
     .status = 1},
    {.what = "one-shot, a wide file's lines are counted from its own start",
     // The odd last byte of a becomes '?', so b starts at an odd offset.
     .args = {"--one-shot", "--illegal=replace", "-f", "UCS-2LE", "-t", "MS-CP949", "@a", "@b"},
     .out = "A?\nB",
     .err = "b: one-shot conversion stopped at NUL at byte 7 (line 2, column 2): 00 00;",
     .status = 1,
     .before = {{"a", ucs2("A") + "x"}, {"b", ucs2("\nB") + std::string("\0\0", 2) + ucs2("C")}}},
    {.what = "reverse, no policy, one-shot: the report follows a stop at NUL",
     .args = {"--one-shot", "-f", "UCS-2LE", "-t", "MS-CP949"},
     .in = std::string("\xAC\x20", 2) + ucs2("A") + std::string("\0\0", 2) + ucs2("B"),
     .out = "?A",
     .err = "1 character without an equivalent in MS-CP949 written as '?', the first at byte 0",
     .status = 1,
     .err_lines = 2},
    {.what = "one-shot, a wide NUL is shown as its unit",
     .args = {"--one-shot", "-f", "UCS-2LE", "-t", "MS-CP949"},
     .in = ucs2("A") + std::string("\0\0", 2) + ucs2("B"),
     .out = "A",
     .err = "stopped at NUL at byte 2 (line 1, column 2): 00 00;",
     .status = 1},
    {.what = "reverse, no policy, the first is named in its own file",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949", "@a", "@b"},
     .out = "A?B",
     .err = "a: 1 character without an equivalent in MS-CP949 written as '?', the first at "
            "byte 2 (line 1, column 2): AC 20;",
     .status = 1,
     .before = {{"a", ucs2("A") + "\xAC\x20"}, {"b", ucs2("B")}}},
    {.what = "reverse, no policy, the first found past the first blocks searched",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949"},
     .in = ucs2(std::string(4500, 'A')) + "\xAC\x20",
     .out = std::string(4500, 'A') + "?",
     .err = "the first at byte 9000 (line 1, column 4501): AC 20;",
     .status = 1},
    {.what = "reverse, --non-identical=replace: silent",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949", "--non-identical=replace"},
     .in = ucs2("A") + "\xAC\x20",
     .out = "A?"},
    {.what = "reverse, --non-identical=discard: silent",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949", "--non-identical=discard"},
     .in = ucs2("A") + "\xAC\x20",
     .out = "A"},
    {.what = "reverse, --non-identical=hex: silent",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949", "--non-identical=hex"},
     .in = ucs2("A") + "\xAC\x20",
     .out = "ANI--ACNI--20"},
    {.what = "reverse, every character has an equivalent",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949"},
     .in = ucs2("A") + hangul_ga,
     .out = "A\xB0\xA1"},

    // iconv's habits.
    {.what = "//IGNORE drops illegal input",
     .args = {"-t", "UCS-2LE//IGNORE"},
     .in = "a\xB0 b",
     .out = ucs2("ab")},
    {.what = "//TRANSLIT and //IGNORE in either order and any case",
     .args = {"-t", "ucs-2le//translit//ignore"},
     .in = "a\xB0 b",
     .out = ucs2("ab")},
    {.what = "//TRANSLIT,IGNORE with a comma",
     .args = {"-t", "UCS-2LE//TRANSLIT,IGNORE"},
     .in = "a\xB0 b",
     .out = ucs2("ab")},
    {.what = "a later -f, -t or -o takes the place of an earlier one",
     .args = {"-f", "UCS-2LE", "-f", "cp949", "-t", "MS-CP949", "-t", "UCS-2LE", "-o", "@a", "-o",
              "@b"},
     .in = "\xB0\xA1",
     .before = {{"a", "old"}},
     .after = {{"a", "old"}, {"b", hangul_ga}}},
    {.what = "the name as -l writes it",
     .args = {"-f", "MSCP949//", "-t", "UCS-2LE//"},
     .in = "a",
     .out = ucs2("a")},
    {.what = "suffixes on -f are ignored",
     .args = {"-f", "cp949//IGNORE//whatever"},
     .in = "a\xB0 b",
     .out = ucs2("a"),
     .err = "illegal input sequence at byte 1",
     .status = 1},
    {.what = "//TRANSLIT in the reverse direction is a chosen policy: no report",
     // U+F8FF: no CP949 code and nothing to transliterate it to.
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949//TRANSLIT", "--silent"},
     .in = ucs2("A") + "\xFF\xF8",
     .out = "A?"},
    {.what = "//TRANSLIT with the library beside the modules",
     .args = {"-f", "UCS-2LE", "-t", "MS-CP949//TRANSLIT"},
     .in = ucs2("Caf") + ucs2_units({0x00E9, 0x0020, 0x20AC}),
     .out = "Cafe EUR"},
    {.what = "an unknown suffix points to the suffixes and to --list",
     .args = {"-t", "UCS-2LE//FOO"},
     .err = "unknown suffix '//FOO' in 'UCS-2LE//FOO': the suffixes are //IGNORE and "
            "//TRANSLIT (see icvconv --help, and icvconv --list for the names)",
     .status = 2,
     .err_lines = 2},
    {.what = "an //IGNORE-like suffix points to the option",
     .args = {"-t", "UCS-2LE//replace"},
     .err = "for this use --illegal=replace or --non-identical=replace",
     .status = 2,
     .err_lines = 2},
    {.what = "an //IGNORE-like word in a name points to the option",
     .args = {"-t", "UCS-2LE/IGNORE"},
     .err = "(see icvconv --list); a policy is an option, here -c (--illegal=discard)",
     .status = 2},
    {.what = "the hint looks at the source's name too",
     .args = {"-f", "CP949/IGNORE"},
     .err = "(see icvconv --list); a policy is an option, here -c (--illegal=discard)",
     .status = 2},
    {.what = "an unknown name points to --list",
     .args = {"-t", "KOI8-R"},
     .err = "no module for MS-CP949 to KOI8-R in ",
     .status = 2},
    {.what = "MSCP949 in any case",
     .args = {"-f", "mscp949", "-t", "UCS2LE"},
     .in = "\xB0\xA1",
     .out = hangul_ga},
    {.what = "-s keeps the status of characters without an equivalent but not the message",
     .args = {"-s", "-f", "UCS-2LE", "-t", "MS-CP949"},
     .in = ucs2("A") + "\xAC\x20",
     .out = "A?",
     .status = 1},
    {.what = "-s does not hide errors",
     .args = {"--silent"},
     .in = "a\xB0 ",
     .out = ucs2("a"),
     .err = "illegal input sequence at byte 1",
     .status = 1},
    {.what = "--verbose names each input",
     .args = {"--verbose", "@a", "-"},
     .in = "b",
     .out = ucs2("ab"),
     .err = "a:\n(standard input):\n",
     .before = {{"a", "a"}},
     .err_lines = 2},
    {.what = "--verbose names each input, one-shot too",
     .args = {"--one-shot", "--verbose", "@a", "-"},
     .in = "b",
     .out = ucs2("ab"),
     .err = "a:\n(standard input):\n",
     .before = {{"a", "a"}},
     .err_lines = 2},
    {.what = "-V", .args = {"-V"}, .out = "icvconv (icv) " ICV_VERSION "\n"},

    // The module directory.
    {.what = "a module directory that does not exist",
     .args = {"--module-dir=/nonexistent"},
     .in = "abc",
     .err = "icvconv: --module-dir=/nonexistent: the directory does not exist",
     .status = 2},
    {.what = "a module directory that is a file",
     .args = {"--module-dir=@f"},
     .in = "abc",
     .err = "f: not a directory",
     .status = 2,
     .before = {{"f", ""}}},
};

class CommandCase : public ::testing::TestWithParam<command_case> {};

// Text before the '@' is kept, so "--module-dir=@f" becomes the option with the full path of f in
// the scratch directory. Everything after the first '@' is taken as the file name, which means
// that an argument can hold one such name, at its end.
std::string in_dir(const tool::scratch_dir &dir, const std::string &arg) {
    size_t at = arg.find('@');
    if (at == std::string::npos) return arg;
    return arg.substr(0, at) + dir.file(arg.substr(at + 1));
}

TEST_P(CommandCase, Runs) {
    const command_case &c = GetParam();
    tool::scratch_dir dir;
    // The files have to exist before the run, since the arguments and both redirections may point
    // at them.
    for (const auto &[name, content] : c.before) dir.put(name, content);
    std::vector<std::string> argv{icvconv};
    for (const std::string &a : c.args) argv.push_back(in_dir(dir, a));
    std::string stdin_path =
        c.stdin_file.empty() ? dir.put(".stdin", c.in) : dir.file(c.stdin_file);
    // An empty path leaves standard output to be captured in the result. When it goes to a scratch
    // file instead, the row leaves out empty and checks that file through after.
    std::string stdout_path = c.stdout_closed         ? tool::closed_stream
                              : c.stdout_file.empty() ? ""
                                                      : dir.file(c.stdout_file);

    tool::run_result r = tool::run(argv, stdin_path, stdout_path);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    // A row without a fragment demands complete silence, so an unexpected warning fails it even if
    // the output is right.
    if (c.err.empty()) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.err_lines) << r.err;
    }
    for (const auto &[name, content] : c.after) EXPECT_EQ(tool::read_file(dir.file(name)), content);
    // No temporary file is left behind.
    std::string listing = tool::run({"/bin/ls", "-A", dir.path()}).out;
    // The fragment matches both shapes of temporary name, ".icvconv-XXXXXX" and the one with the
    // target's name in front, such as ".t.icvconv-XXXXXX".
    EXPECT_EQ(listing.find(".icvconv-"), std::string::npos) << listing;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandCase, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<command_case> &info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores. The index keeps two rows apart whose descriptions
                             // become equal once other characters are replaced or the name is cut
                             // at 60.
                             std::string name = std::to_string(info.index) + "_";
                             for (const char *p = info.param.what; *p && name.size() < 60; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(Command, StandardInputIsConvertedFromWhereItStands) {
    // The shell command leaves $1 unquoted so that the empty mode disappears. Quoted, it would
    // reach icvconv as an input named '', which is an error.
    for (const char *mode : {"", "--one-shot"}) {
        SCOPED_TRACE(mode);
        tool::scratch_dir dir;
        // Past a page, so that the rest starts inside one.
        const std::string header = std::string(5000, 'h') + "\n";
        // The header line takes 5001 bytes, so the rest starts 905 bytes into the second 4096-byte
        // page. A conversion from the start of the file or of that page would add stray h
        // characters to the output.
        const std::string in = dir.put("in", header + "body\n");
        // The shell reads the first line; icvconv converts the rest and
        // leaves none of it to the command after it.
        tool::run_result r =
            tool::run({"/bin/sh", "-c", "read -r line; \"$0\" $1; cat", icvconv, mode}, in);
        EXPECT_EQ(r.status, 0) << r.err;
        // cat writes to the same output, so input left unread by icvconv would appear here
        // unconverted and break the comparison.
        EXPECT_TRUE(r.out == ucs2("body\n")) << r.out.size() << " bytes out";
    }
}

// An input that this process cannot open, whoever runs the test.
std::string unreadable_input(const tool::scratch_dir &dir) {
    std::string f = dir.put("unreadable", "x");
    // Mode 0 keeps out an ordinary user but not root, which is why a kernel file is tried as a
    // second candidate.
    chmod(f.c_str(), 0);
    for (const std::string &path : {f, std::string("/proc/sys/vm/drop_caches")}) {
        int fd = open(path.c_str(), O_RDONLY);
        // Other failures do not qualify, since the caller compares the message with "Permission
        // denied". A file missing on this system would give a different one.
        if (fd < 0 && errno == EACCES) return path;
        if (fd >= 0) close(fd);
    }
    return "";
}

TEST(Command, AnUnreadableInputLeavesAnExistingTargetAlone) {
    tool::scratch_dir dir;
    const std::string unreadable = unreadable_input(dir);
    if (unreadable.empty()) GTEST_SKIP() << "no file is unreadable here";
    const std::string target = dir.put("t", "old content");
    // The readable input is named first, so a program that opened its inputs one at a time while
    // converting would already have output for the target when it met the second.
    const std::string good = dir.put("in", "x");
    tool::run_result r = tool::run({icvconv, "-o", target, good, unreadable});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "icvconv: " + unreadable + ": Permission denied\n");
    EXPECT_EQ(tool::read_file(target), "old content");
}

// A FIFO named by -o is written as it is, as a device is: the reader gets
// the output, and the FIFO stays.
TEST(Command, AFifoNamedByDashOIsWrittenInPlace) {
    tool::scratch_dir dir;
    const std::string fifo = dir.file("p");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // the run's open need not wait
    ASSERT_GE(reader, 0);
    tool::run_result r = tool::run({icvconv, "-o", fifo, dir.put("in", "ab")});
    EXPECT_EQ(r.status, 0) << r.err;
    char buf[16];
    const ssize_t n = read(reader, buf, sizeof buf);
    close(reader);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), ucs2("ab"));
    struct stat sb;
    ASSERT_EQ(lstat(fifo.c_str(), &sb), 0);
    EXPECT_TRUE(S_ISFIFO(sb.st_mode));
}

TEST(Command, TheReplacedTargetKeepsItsPermissions) {
    tool::scratch_dir dir;
    const std::string target = dir.put("t", "old");
    tool::run_result r;
    struct stat sb;
    for (mode_t mode : {0640, 02750, 01644}) {  // the set-group-ID and sticky bits too
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        r = tool::run({icvconv, "-o", target, dir.put("in", "x")});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(stat(target.c_str(), &sb), 0);
        EXPECT_EQ(sb.st_mode & 07777, mode);
    }
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);

    // Through a link, the file linked to is replaced and the link stays.
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    r = tool::run({icvconv, "-o", link, dir.put("in2", "y")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lstat(link.c_str(), &sb), 0);
    EXPECT_TRUE(S_ISLNK(sb.st_mode));
    EXPECT_EQ(tool::read_file(target), ucs2("y"));
    // In place through the link: the input is read before it is replaced.
    tool::write_file(target, "ab\xB0\xA1");
    r = tool::run({icvconv, "-o", link, target});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tool::read_file(target), ucs2("ab") + hangul_ga);

    // A new target is made as any new file is, under the caller's umask.
    const std::string fresh = dir.file("fresh");
    r = tool::run({"/bin/sh", "-c", "umask 022; exec \"$0\" -o \"$1\" \"$2\"", icvconv, fresh,
                   dir.file("in")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat(fresh.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0644u);

    // The replaced file keeps its owner, where the run may give it one.
    if (geteuid() != 0) return;
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    r = tool::run({icvconv, "-o", target, dir.file("in")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat(target.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_uid, 65534u);
    EXPECT_EQ(sb.st_gid, 65534u);
}

// Starts icvconv -o target on a pipe, feeds it some input, waits until its
// temporary file holds output, and sends it sig; gives the wait status once
// the input is closed. With ignored, icvconv starts with sig ignored;
// meanwhile runs just before the signal.
int signal_while_converting(const tool::scratch_dir &dir, const std::string &target, int sig,
                            bool ignored = false, const std::function<void()> &meanwhile = {}) {
    int in[2];
    if (pipe(in) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (ignored) signal(sig, SIG_IGN);
        dup2(in[0], 0);
        close(in[1]);
        execl(icvconv.c_str(), icvconv.c_str(), "--debug-read-size=1", "-o", target.c_str(),
              nullptr);
        _exit(127);
    }
    close(in[0]);
    const std::string chunk(4096, 'a');
    bool started = false;
    for (int i = 0; i < 500 && !started; ++i) {
        if (write(in[1], chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string listing = tool::run({"/bin/sh", "-c", "ls -A '" + dir.path() + "'"}).out;
        started = listing.find(".t.icvconv-") != std::string::npos;
    }
    EXPECT_TRUE(started) << "no temporary file appeared";
    if (meanwhile) meanwhile();
    kill(pid, sig);
    if (ignored) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(Command, ALinkToAFileNotYetThereCreatesIt) {
    tool::scratch_dir dir;
    const std::string in = dir.put("in", "x");
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink("new", link.c_str()), 0);
    tool::run_result r = tool::run({icvconv, "-o", link, in});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat sb;
    ASSERT_EQ(lstat(link.c_str(), &sb), 0);
    EXPECT_TRUE(S_ISLNK(sb.st_mode));
    EXPECT_EQ(tool::read_file(dir.file("new")), ucs2("x"));

    // A run that fails on the way leaves nothing behind the link: here its
    // output outgrows the file size limit.
    const std::string other = dir.file("other");
    ASSERT_EQ(symlink("new2", other.c_str()), 0);
    const std::string big = dir.put("big", std::string(100000, 'x'));
    // 600 bytes of output pass the limit of 512 within the first write.
    for (const std::string &in_path : {big, dir.put("just-over", std::string(300, 'x'))}) {
        SCOPED_TRACE(in_path);
        r = tool::run({"/bin/sh", "-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" -o \"$1\" \"$2\"",
                       icvconv, other, in_path});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_FALSE(tool::exists(dir.file("new2")));
    }

    // An empty file that was there before the run is not its to remove.
    dir.put("empty", "");
    ASSERT_EQ(symlink("empty", dir.file("to-empty").c_str()), 0);
    r = tool::run({"/bin/sh", "-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" -o \"$1\" \"$2\"",
                   icvconv, dir.file("to-empty"), big});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(tool::exists(dir.file("empty")));

    // Nor does a killed one.
    tool::scratch_dir killed;
    ASSERT_EQ(symlink("t", killed.file("link").c_str()), 0);
    const int status = signal_while_converting(killed, killed.file("link"), SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_FALSE(tool::exists(killed.file("t")));

    // It removes only the file it made, not one that another run has put
    // there meanwhile.
    tool::scratch_dir raced;
    ASSERT_EQ(symlink("t", raced.file("link").c_str()), 0);
    const int raced_status =
        signal_while_converting(raced, raced.file("link"), SIGTERM, false, [&] {
            EXPECT_EQ(tool::run({icvconv, "-o", raced.file("link"), in}).status, 0);
        });
    EXPECT_TRUE(WIFSIGNALED(raced_status)) << raced_status;
    EXPECT_EQ(tool::read_file(raced.file("t")), ucs2("x"));
    // Nor the file it made once another has written into it.
    tool::scratch_dir written;
    ASSERT_EQ(symlink("t", written.file("link").c_str()), 0);
    const int written_status = signal_while_converting(
        written, written.file("link"), SIGTERM, false,
        [&] { std::ofstream(written.file("t"), std::ios::app) << "line\n"; });
    EXPECT_TRUE(WIFSIGNALED(written_status)) << written_status;
    EXPECT_EQ(tool::read_file(written.file("t")), "line\n");

    // Into a directory that does not exist: an error, as for the name itself.
    const std::string astray = dir.file("astray");
    ASSERT_EQ(symlink("no/dir/new", astray.c_str()), 0);
    r = tool::run({icvconv, "-o", astray, in});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("astray: No such file or directory"), std::string::npos) << r.err;
}

TEST(Command, ASignalWhileTheTargetIsMadeLeavesNothingBehind) {
#ifndef SIGNAL_ON_CREATE
    GTEST_SKIP() << "preloading is left to the plain builds";
#else
    tool::scratch_dir dir;
    const std::string in = dir.put("in", "x");
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink("t", link.c_str()), 0);
    // Going through env confines the preload and its variable to this one run. The variable
    // carries the path of the link, the same name that is passed to -o.
    tool::run_result r = tool::run({"/usr/bin/env", "LD_PRELOAD=" SIGNAL_ON_CREATE,
                                    "ICV_TEST_SIGNAL_ON_CREATE=" + link, icvconv, "-o", link, in});
    // Death by a signal is expected as 128 plus its number, which is 143 for SIGTERM.
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    // The full listing is compared, so neither the file behind the link nor a temporary one may
    // remain.
    EXPECT_EQ(tool::run({"/bin/ls", "-A", dir.path()}).out, "in\nlink\n");
#endif
}

// A disk that reports its error only when the data is written back, or a
// rename that fails: the old file stays, and nothing of the run is left. A
// new target is not synced (a crash then loses no file that was there), also
// one made through a link, so its fsync is never asked.
TEST(Command, AWriteErrorAtTheEndLeavesTheOldFile) {
#ifndef FAIL_ON_TEMPORARY
    GTEST_SKIP() << "preloading is left to the plain builds";
#else
    const struct {
        const char *call;
        const char *target;  // "file": one is there; "none"; "link": a link to none
        int status;
        const char *err;
    } cases[] = {
        {"fsync", "file", 2, "write error: Input/output error"},
        {"close", "file", 2, "write error: Input/output error"},
        {"close", "none", 2, "write error: Input/output error"},
        {"rename", "file", 2, "cannot replace it: Input/output error"},
        {"fsync", "none", 0, ""},
        {"fsync", "link", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.call) + ", target: " + c.target);
        tool::scratch_dir dir;
        const std::string in = dir.put("in", "x");
        const std::string kind = c.target;
        std::string target = dir.file("t");
        if (kind == "file") dir.put("t", "old content");
        if (kind == "link") {
            target = dir.file("link");
            ASSERT_EQ(symlink("t", target.c_str()), 0);
        }
        tool::run_result r =
            tool::run({"/usr/bin/env", "LD_PRELOAD=" FAIL_ON_TEMPORARY,
                       std::string("ICV_TEST_FAIL_CALL=") + c.call, icvconv, "-o", target, in});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(tool::read_file(target), ucs2("x"));
            continue;
        }
        EXPECT_EQ(r.err, "icvconv: " + target + ": " + c.err + "\n");
        EXPECT_EQ(tool::run({"/bin/ls", "-A", dir.path()}).out,
                  kind == "file" ? "in\nt\n" : "in\n");
        if (kind == "file") {
            EXPECT_EQ(tool::read_file(target), "old content");
        }
    }
#endif
}

// A file system that reports a failed write only when standard output is
// closed (NFS, quotas): the run fails with the write error.
TEST(Command, AnErrorAtTheCloseOfStandardOutputIsAWriteError) {
#ifndef FAIL_ON_TEMPORARY
    GTEST_SKIP() << "preloading is left to the plain builds";
#else
    tool::scratch_dir dir;
    const std::string in = dir.put("in", "x");
    for (const char *mode : {"--illegal=stop", "--one-shot"}) {
        SCOPED_TRACE(mode);
        tool::run_result r = tool::run({"/usr/bin/env", "LD_PRELOAD=" FAIL_ON_TEMPORARY,
                                        "ICV_TEST_FAIL_CALL=close-stdout", icvconv, mode, in});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, ucs2("x"));
        EXPECT_EQ(r.err, "icvconv: (standard output): write error: Input/output error\n");
    }
#endif
}

// Reads that bring one byte and writes that take one, each after a call that
// a signal interrupted: the run still gives every byte, and the error's
// place, of a plain one.
TEST(Command, CutAndInterruptedReadsAndWritesLoseNothing) {
#ifndef INTERRUPT_IO
    GTEST_SKIP() << "preloading is left to the plain builds";
#else
    tool::scratch_dir dir;
    const std::string in = dir.put("in", "ab\n\xB0\xA1x\n12\x80\x41");
    for (const char *mode : {"--illegal=stop", "--one-shot"}) {  // one-shot reads a pipe whole
        SCOPED_TRACE(mode);
        tool::run_result r =
            tool::run({"/bin/sh", "-c", "in=$1; shift; cat \"$in\" | \"$@\"", "sh", in,
                       "/usr/bin/env", "LD_PRELOAD=" INTERRUPT_IO, icvconv, mode});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, ucs2("ab\n") + hangul_ga + ucs2("x\n12"));
        EXPECT_EQ(r.err,
                  "icvconv: (standard input): illegal input sequence at byte 9 (line 3, column 3): "
                  "80 41\n");
    }
#endif
}

// A directory below base whose absolute name is exactly length bytes long.
std::string deep_directory(const std::string &base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        // Components stop at 200 bytes to stay below the usual limit of 255 for one name. From a
        // base of 20 bytes to a length of 300, the first step adds 201 and the second 79. With one
        // byte to go the component is empty and a bare slash fills the gap; mkdir then reports
        // EEXIST, which is accepted, as it is for directories shared with an earlier call. A base
        // already that long is returned as it is.
        path += "/" + std::string(std::min<size_t>(200, length - path.size() - 1), 'd');
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error("mkdir " + path);
    }
    return path;
}

TEST(Command, ATargetWhosePathLeavesNoRoomForItsNameInTheTemporaryOne) {
    tool::scratch_dir dir;
    const std::string in = dir.put("in", "x");
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
    const std::string base = resolved;  // the lengths below are of whole names
    // The temporary name ".x.icvconv-XXXXXX" would not fit in PATH_MAX
    // beside it; ".icvconv-XXXXXX" does.
    const std::string target = deep_directory(base, PATH_MAX - 18) + "/x";
    // With a PATH_MAX of 4096 the directory is 4078 bytes long. Adding a slash, the 17-byte
    // temporary name and the terminator makes 4097, one too many, while the 15-byte name gives
    // 4095.
    tool::run_result r = tool::run({icvconv, "-o", target, in});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tool::read_file(target), ucs2("x"));

    // Where not even that fits, a target made through a link for the run
    // goes away with it.
    const std::string far = deep_directory(base, PATH_MAX - 16) + "/x";
    // Two bytes longer than before: 4080 plus the slash, the 15-byte name and the terminator is
    // 4097, so the shorter temporary name fails too. The target's own path, 4082 bytes, still
    // fits.
    const std::string link = base + "/link";
    ASSERT_EQ(symlink(far.c_str(), link.c_str()), 0);
    r = tool::run({icvconv, "-o", link, in});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "icvconv: " + link + ": File name too long\n");
    EXPECT_FALSE(tool::exists(far));

    // So it does where its whole name passes PATH_MAX, which no one name
    // reaches: the link's own text names it from the link's directory.
    const std::string near = deep_directory(base, PATH_MAX / 2);
    // Each level below is made and opened relative to this descriptor, because an absolute name
    // would soon be too long for one call.
    int fd = open(near.c_str(), O_RDONLY | O_DIRECTORY);
    std::string text;
    // Ends after 11 steps of 201 bytes with a text of 2211. With "x" added it still fits in a
    // link, but behind the 2048 bytes of the directory and a slash it comes to 4261, past
    // PATH_MAX.
    while (text.size() < PATH_MAX / 2) {
        const std::string part(200, 'e');
        ASSERT_EQ(mkdirat(fd, part.c_str(), 0755), 0);
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        // The descriptor moves down one level each time and ends at the deepest directory, where
        // the check after the runs looks for x.
        fd = next;
        text += part + "/";
    }
    text += "x";
    const std::string long_link = near + "/link";
    ASSERT_EQ(symlink(text.c_str(), long_link.c_str()), 0);
    // Through that link, and through a link to it.
    ASSERT_EQ(symlink("link", (near + "/to-link").c_str()), 0);
    for (const std::string &name : {long_link, near + "/to-link"}) {
        r = tool::run({icvconv, "-o", name, in});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "icvconv: " + name + ": File name too long\n");
        // Asks from the deepest directory, the one place from which the file has a name short
        // enough to pass.
        EXPECT_NE(faccessat(fd, "x", F_OK, AT_SYMLINK_NOFOLLOW), 0)
            << name << ": the target made is left";
    }
    close(fd);
}

TEST(Command, AKilledRunLeavesTheTargetAsItWas) {
    // Those that end a process without a core file.
    for (int sig : {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGIO,
                    SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(sig));
        tool::scratch_dir dir;
        const std::string target = dir.put("t", "old content");
        const int status = signal_while_converting(dir, target, sig);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(tool::read_file(target), "old content");
        std::string listing = tool::run({"/bin/ls", "-A", dir.path()}).out;
        if (sig == SIGKILL)
            EXPECT_NE(listing.find(".t.icvconv-"), std::string::npos) << "nothing can clean up";
        else
            EXPECT_EQ(listing, "t\n") << "the temporary file is removed";
    }

    // The file size limit's signal, in its own way: the output outgrows it.
    tool::scratch_dir dir;
    const std::string target = dir.put("t", "old content");
    const std::string big = dir.put("big", std::string(100000, 'x'));
    tool::run_result r =
        tool::run({"/bin/sh", "-c", "ulimit -c 0; ulimit -f 1; exec \"$0\" -o \"$1\" \"$2\"",
                   icvconv, target, big});
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
    EXPECT_TRUE(tool::read_file(target) == "old content");
    EXPECT_EQ(tool::run({"/bin/ls", "-A", dir.path()}).out, "big\nt\n");
}

// Standard streams as the shell leaves them: closed ones must still fail as
// closed ones do, without lending their numbers to the files the run opens;
// standard output on a file that is also an input matters only where the
// output goes.
TEST(Command, StandardStreamsAsTheShellLeavesThem) {
    struct {
        const char *what;
        const char *redirect;  // of the command, run in the scratch directory
        std::vector<std::string> args;
        int status;
        std::string err;  // a fragment; empty: nothing
        files before;
        files after;
    } cases[] = {
        {"standard input closed",
         "<&-",
         {},
         2,
         "(standard input): read error: Bad file descriptor",
         {},
         {}},
        {"standard input closed, into a file",
         "<&-",
         {"-o", "t"},
         2,
         "read error",
         {{"t", "old"}},
         {{"t", "old"}}},
        {"standard error closed",  // the first file the run opens is the output
         "2>&- < in",
         {"-o", "t"},
         1,
         "",
         {{"in", "ab\xB0 c"}},
         {{"t", ucs2("ab")}}},
        {"standard output appended to the input, -o elsewhere",
         ">> f",
         {"-o", "t", "f"},
         0,
         "",
         {{"f", "x"}},
         {{"t", ucs2("x")}, {"f", "x"}}},
        {"/dev/null as the input and as standard output",
         "> /dev/null",
         {"/dev/null"},
         0,
         "",
         {},
         {}},
        {"standard input closed, one-shot, into a file",
         "<&-",
         {"--one-shot", "-o", "t"},
         2,
         "read error",
         {{"t", "old"}},
         {{"t", "old"}}},
        {"standard output appended to the second input",
         ">> f",
         {"a", "f"},
         2,
         "f: input file is output file",
         {{"a", "x"}, {"f", "y"}},
         {{"f", "y"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tool::scratch_dir dir;
        for (const auto &[name, content] : c.before) dir.put(name, content);
        std::vector<std::string> argv{
            "/bin/sh", "-c",
            // A run that reads its own output stops at the limit.
            std::string("cd \"$0\" && ulimit -f 100 && exec \"$@\" ") + c.redirect, dir.path(),
            icvconv};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        tool::run_result r = tool::run(argv);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.err.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        for (const auto &[name, content] : c.after)
            EXPECT_EQ(tool::read_file(dir.file(name)), content) << name;
    }
}

// Inode numbers repeat across file systems (two fresh tmpfs mounts number
// their first files alike): a file is the same one only on the same device.
// Both checks of that, standard output against the inputs and a -o target
// against them, take the other file as another.
TEST(Command, TheSameInodeOnAnotherFileSystemIsAnotherFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    tool::scratch_dir dir;
    // The mounts live in a mount namespace of the script's own.
    const std::string script = R"sh(cd "$1" && mkdir a b &&
        mount -t tmpfs t a && mount -t tmpfs t b &&
        printf 'ab\260 ' > a/in && printf old > b/t &&
        [ "$(stat -c %i a/in)" = "$(stat -c %i b/t)" ] || exit 125
        "$0" a/in >> b/t; echo "appended: $?"
        "$0" -o b/t a/in; echo "replaced: $?"
        cat b/t)sh";
    tool::run_result r =
        tool::run({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, icvconv, dir.path()});
    if (r.status != 0) GTEST_SKIP() << "no two file systems with the same inode: " << r.err;
    EXPECT_EQ(r.out, "appended: 1\nreplaced: 1\n" + ucs2("ab"));
}

TEST(Command, ASignalTheCallerIgnoresStaysIgnored) {
    // As under nohup.
    tool::scratch_dir dir;
    const std::string target = dir.put("t", "old content");
    const int status = signal_while_converting(dir, target, SIGHUP, true);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string out = tool::read_file(target);
    // Input arrives in chunks of 4096 letters, each 8192 bytes once converted, so a whole multiple
    // means that no chunk was cut. An empty file would pass that test as well, which is why the
    // first four bytes, 61 00 61 00, are compared too.
    EXPECT_TRUE(out.size() % 8192 == 0 && out.substr(0, 4) == ucs2("aa")) << out.size();
}

// Runs argv as the unprivileged user 65534; the exit status (126 when the
// user cannot be taken) and standard error.
int run_as_nobody(const std::vector<std::string> &argv, std::string &said) {
    int err[2];
    if (pipe(err) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(err[1], 2);
        // The group has to change first, since after setuid the process has lost the right to
        // change it. Status 126 tells callers to skip the test.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held this end open, the read loop below would not see the end of the
    // child's messages.
    close(err[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    // Waiting comes after the pipe is drained; a child with more to say than the pipe holds would
    // otherwise block while the parent waits for it.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// icvconv -o TARGET IN run as the unprivileged user, in a scratch directory
// of dir_mode where TARGET (of target_mode) holds content: it fails with
// status 2, says what said_of(TARGET, the directory) gives, and TARGET keeps
// its content.
void expect_target_kept_as_nobody(mode_t dir_mode, mode_t target_mode, const std::string &content,
                                  std::string (*said_of)(const std::string &target,
                                                         const std::string &dir)) {
    // A skip returns from this helper only, so a test that calls it should have nothing after the
    // call that relies on the run.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    tool::scratch_dir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), dir_mode), 0);
    const std::string target = dir.put("t", content);
    ASSERT_EQ(chmod(target.c_str(), target_mode), 0);
    const std::string in = dir.put("in", "x");
    // The input has to be readable by the other user, so that the target or its directory is what
    // makes the run fail.
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    std::string said;
    int status = run_as_nobody({icvconv, "-o", target, in}, said);
    if (status == 126) GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_EQ(status, 2);
    EXPECT_EQ(said, said_of(target, dir.path()));
    EXPECT_EQ(tool::read_file(target), content);
}

TEST(Command, ATargetTheUserMayNotWriteIsNotReplaced) {
    // the temporary file could be made
    expect_target_kept_as_nobody(0777, 0644, "root's file",
                                 [](const std::string &target, const std::string &) {
                                     // Replacing a file takes write permission on the directory
                                     // alone, which mode 0777 grants here. The refusal must
                                     // therefore come from the target's own mode, 0644 and owned
                                     // by root.
                                     return "icvconv: " + target + ": Permission denied\n";
                                 });
}

TEST(Command, ATargetInADirectoryTheUserMayNotWriteIsNotTruncated) {
    // no temporary file can be made
    expect_target_kept_as_nobody(
        0755, 0666, "old content", [](const std::string &target, const std::string &dir) {
            // The opposite case: mode 0666 would let the user write straight into the target, but
            // the directory admits no temporary file. The run must fail and not fall back to
            // overwriting in place, where a stopped conversion would cost the old content.
            return "icvconv: " + target + ": cannot create a temporary file in " + dir +
                   " to replace it with: Permission denied\n";
        });
}

// The directory named is "/" for a target right below it, not the empty
// part before the slash.
TEST(Command, ATargetInTheRootDirectoryThatTheUserMayNotWriteIsNamedSo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    tool::scratch_dir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string in = dir.put("in", "x");
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    const std::string target = "/icvconv-test-" + std::to_string(getpid());
    std::string said;
    int status = run_as_nobody({icvconv, "-o", target, in}, said);
    if (status == 126) GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_EQ(status, 2);
    EXPECT_EQ(said, "icvconv: " + target +
                        ": cannot create a temporary file in / to replace it with: Permission "
                        "denied\n");
    EXPECT_FALSE(tool::exists(target));
}

// A privileged run: a set-user-ID copy of icvconv started by an unprivileged
// user, so that the loader marks the process secure (AT_SECURE).
TEST(Command, ModuleDirIsRefusedInAPrivilegedRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a set-user-ID program";
    tool::scratch_dir dir;
    struct statvfs fs;
    if (statvfs(dir.path().c_str(), &fs) != 0 || (fs.f_flag & ST_NOSUID))
        GTEST_SKIP() << "the scratch file system ignores set-user-ID";
    const std::string copy = dir.put("icvconv", tool::read_file(icvconv));
    // The leading 4 is the set-user-ID bit. The copy belongs to root, so it runs with root's
    // rights whoever starts it.
    ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
    // The other user needs search permission on the scratch directory to reach the copy at all.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string plain = dir.file("plain");
    // The directory really exists, so the refusal cannot be mistaken for the error about a missing
    // one.
    ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
    std::string said;
    int status = run_as_nobody({copy, "--module-dir=" + plain, "-l"}, said);
    if (status == 126) GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_EQ(status, 2) << said;
    EXPECT_EQ(said,
              "icvconv: --module-dir is refused: icvconv runs with raised privileges "
              "(set-user-ID or similar), so modules come only from the installed directory\n");
}

// The modules of the build in a directory of their own, without the
// transliteration library that lies beside them.
std::string modules_without_transliteration(const tool::scratch_dir &dir) {
    // The modules are found relative to the program, in lib/icv beside the directory that holds
    // it, so this depends on the layout of the build tree.
    const std::string bin = icvconv.substr(0, icvconv.rfind('/'));
    const std::string from = bin + "/../lib/icv/";
    const std::string to = dir.file("modules");
    mkdir(to.c_str(), 0755);
    // A file name gives the source encoding, a percent sign and the target encoding. Both
    // directions are copied and nothing else, which is what leaves the library out.
    for (const char *name : {"MS-CP949%UCS-2LE.so", "UCS-2LE%MS-CP949.so"})
        tool::write_file(to + "/" + name, tool::read_file(from + name));
    return to;
}

TEST(Command, TransliterationWithoutALibraryIsWarnedOf) {
    tool::scratch_dir dir;
    const std::string modules = modules_without_transliteration(dir);
    const std::string euro = dir.put("euro.u16", ucs2("A") + "\xAC\x20");
    const std::string plain = dir.put("plain.u16", ucs2("A?"));
    const std::string warning =
        "icvconv: warning: no transliteration library could be loaded, so 1 character without "
        "an equivalent in MS-CP949 was written as '?'\n";
    struct {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } cases[] = {
        {{"-t", "MS-CP949//TRANSLIT"}, euro, warning},
        {{"-t", "MS-CP949", "--non-identical=translit"}, euro, warning},
        {{"-t", "MS-CP949//TRANSLIT", "-s"}, euro, ""},
        // Nothing needed transliteration: nothing to warn of.
        {{"-t", "MS-CP949//TRANSLIT"}, plain, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> argv{icvconv, "--module-dir=" + modules, "-f", "UCS-2LE", c.input};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        tool::run_result r = tool::run(argv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "A?");
        EXPECT_EQ(r.err, c.err);
    }
    const std::string two = dir.put("two.u16", "\xAC\x20" + ucs2("A") + "\xAC\x20");
    tool::run_result r = tool::run(
        {icvconv, "--module-dir=" + modules, "-f", "UCS-2LE", "-t", "MS-CP949//TRANSLIT", two});
    EXPECT_EQ(r.out, "?A?");
    EXPECT_EQ(r.err,
              "icvconv: warning: no transliteration library could be loaded, so 2 characters "
              "without an equivalent in MS-CP949 were written as '?'\n");
}

// Exit status of icvconv run with a pseudo-terminal as its controlling
// terminal and as standard error; standard output is a pipe.
int run_with_terminal(const std::vector<std::string> &args, std::string &shown) {
    int master;
    // The child starts in a new session with the pseudo-terminal as its controlling terminal,
    // which is what /dev/tty opens. Its three standard streams are attached to it as well.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        // Standard output is moved to /dev/null, so converted bytes can reach the terminal only
        // through the name given to -o.
        dup2(null, 1);
        std::vector<char *> argv{const_cast<char *>(icvconv.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    char buf[4096];
    ssize_t n;
    // Once the child side is closed, reading the master fails with an error on Linux where a pipe
    // would report its end, so a negative result also ends the loop. An interrupted read is
    // retried.
    while ((n = read(master, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) shown.append(buf, static_cast<size_t>(n));
    int status = 0;
    // Comes after the loop, so that a child writing more than the terminal buffers is not left
    // blocked while the parent waits.
    waitpid(pid, &status, 0);
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Command, ATerminalNamedByDashOIsRefusedLikeATerminalOnStandardOutput) {
    tool::scratch_dir dir;
    const std::string in = dir.put("in", "abc");
    std::string shown;
    EXPECT_EQ(run_with_terminal({"-o", "/dev/tty", in}, shown), 2);
    EXPECT_NE(shown.find("refusing to write UCS-2LE output to a terminal"), std::string::npos)
        << shown;
    // The helper appends to the string, so the refusal from the first run has to be cleared away.
    shown.clear();
    EXPECT_EQ(run_with_terminal({"--force", "-o", "/dev/tty", in}, shown), 0) << shown;
    // The length of 5 keeps the embedded NUL bytes in the search: 61 00 62 00 63, the converted
    // text without its last byte.
    EXPECT_NE(shown.find(std::string("a\0b\0c", 5)), std::string::npos) << shown;
}

}  // namespace
