// icvconv: converts text between encodings with the icv conversion modules,
// in the habits of iconv(1). Streams in constant memory unless --one-shot.
// This file runs the command in its order: options, module directory,
// module, inputs, output, conversion. Each step that fails ends the run
// before the output is touched.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "converter.h"
#include "icv_host.h"
#include "icvconv_common.h"
#include "input_files.h"
#include "listing.h"
#include "name_suffixes.h"
#include "options.h"
#include "output_sink.h"

using namespace icvconv;

namespace {

// A privileged run refuses the setting (icv_set_module_dir fails with
// EPERM): code from a directory the user chose would run with the raised
// privilege.
bool use_module_dir(const char *dir) {
    if (icv_set_module_dir(dir) != 0) {
        if (errno == EPERM)
            message(
                "--module-dir is refused: icvconv runs with raised privileges "
                "(set-user-ID or similar), so modules come only from the installed directory");
        else
            message("--module-dir=%s: %s", dir, std::strerror(errno));
        return false;
    }
    struct stat sb;
    if (stat(dir, &sb) != 0) {
        if (errno == ENOENT)
            message("--module-dir=%s: the directory does not exist", dir);
        else
            message("--module-dir=%s: the directory cannot be read: %s", dir, std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(sb.st_mode)) {
        message("--module-dir=%s: not a directory", dir);
        return false;
    }
    if (access(dir, R_OK | X_OK) != 0) {
        message("--module-dir=%s: the directory cannot be read: %s", dir, std::strerror(errno));
        return false;
    }
    return true;
}

// The module for the pair, or ICV_FAILED after a message.
icv_t open_converter(const options &o) {
    int flags = o.one_shot ? 0 : (o.illegal | o.non_identical | o.restore);
    icv_t cd = flags ? icv_open_flags(o.to.c_str(), o.from.c_str(), flags)
                     : icv_open(o.to.c_str(), o.from.c_str());
    if (cd == ICV_FAILED && errno == EINVAL) {
        std::string hint = option_hint(o.to + " " + o.from);
        message("%s (see icvconv --list)%s%s", icv_last_error(),
                hint.empty() ? "" : "; a policy is an option, here ", hint.c_str());
    } else if (cd == ICV_FAILED) {
        message("%s", icv_last_error());
    }
    return cd;
}

struct converter_handle {
    icv_t cd;
    ~converter_handle() {
        if (cd != ICV_FAILED) icv_close(cd);
    }
};

// True, after dropping the output with a message, when a run that did not
// convert everything would replace one of its own inputs.
bool replaces_an_input(output_sink &sink, const input_files &inputs, const std::string &output,
                       bool stopped) {
    for (const input_file &f : inputs.files()) {
        if (!sink.replaces(f.sb)) continue;
        sink.discard();
        message(stopped ? "%s: left as it was, since the conversion stopped before the end of it"
                        : "%s: left as it was, since its characters without an equivalent "
                          "would have become '?'",
                output.c_str());
        return true;
    }
    return false;
}

int run(const options &o) {
    converter_handle handle{open_converter(o)};
    if (handle.cd == ICV_FAILED) return exit_usage;
    input_files inputs;
    if (!inputs.open(o.inputs)) return exit_usage;
    if (is_stdio(o.output) && !inputs.stdout_is_no_input()) return exit_usage;
    output_sink sink;
    if (!sink.open(o.output) || refuse_terminal_output(sink, o.to, o.force)) return exit_usage;
    const conversion_outcome c = convert_inputs(o, inputs, handle.cd, sink);
    // After an I/O error the target keeps what it held; after a conversion
    // error it gets the part converted before it, unless it is itself an
    // input: the part would replace the whole of what it was made from.
    if (c.status == exit_usage) return c.status;
    if (c.status != exit_ok && replaces_an_input(sink, inputs, o.output, c.stopped))
        return c.status;
    return sink.commit() ? c.status : exit_usage;
}

// A standard stream that the caller closed is held on /dev/null, opened the
// way the stream is not used: the files the run opens then never take its
// number (a temporary file on 1 would pass for standard output, an input on
// 1 for the output), and using the stream still fails as a closed one does.
bool hold_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Every lower number is open by now, so open(2) gives this one.
        if (::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) != fd) return false;
    }
    return true;
}

// The status of a run that answered on standard output (help, version, a
// listing), or 2 when that text could not all be written.
int after_text_output(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    message("(standard output): write error: %s", std::strerror(errno));
    return exit_usage;
}

}  // namespace

int main(int argc, char **argv) {
    if (!hold_closed_standard_streams()) {
        message("/dev/null: %s", std::strerror(errno));
        return exit_usage;
    }
    options o;
    if (int st = parse_args(argc, argv, o); st >= 0) return after_text_output(st);
    if (o.module_dir && !use_module_dir(o.module_dir)) return exit_usage;
    if (o.list) return after_text_output(list_encodings(o.verbose));
    return run(o);
}
