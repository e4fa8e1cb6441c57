// The conversion itself: every input, in order, through an open handle to
// the output, streamed through fixed buffers or (--one-shot) whole, with
// illegal and incomplete input reported at its file, line and column.

#ifndef ICVCONV_CONVERTER_H
#define ICVCONV_CONVERTER_H

#include "icv_host.h"
#include "input_files.h"
#include "options.h"
#include "output_sink.h"

namespace icvconv {

struct conversion_outcome {
    int status;    // the exit status
    bool stopped;  // before the end of the input, by an error
};

// The inputs and cd stay open; the caller closes them. Characters written
// as "?" for want of an equivalent, with no --non-identical policy chosen,
// are reported and give status 1 without a stop.
conversion_outcome convert_inputs(const options &o, const input_files &inputs, icv_t cd,
                                  output_sink &sink);

}  // namespace icvconv

#endif
