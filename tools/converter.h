// The conversion itself: every input, in order, through an open handle to
// the output, streamed through fixed buffers or (--one-shot) whole, with
// illegal and incomplete input reported at its file, line and column.

#ifndef ICVCONV_CONVERTER_H
#define ICVCONV_CONVERTER_H

#include "icv_host.h"
#include "options.h"
#include "output_sink.h"

namespace icvconv {

// Returns the exit status. cd stays open; the caller closes it.
int convert_inputs(const options &o, icv_t cd, output_sink &sink);

}  // namespace icvconv

#endif
