// icvconv --list: in iconv's form, one "NAME//" a line for scripts (every
// encoding a module in the module directory converts from or to, with its
// aliases), or with --verbose readable: the directory, its modules, the
// aliases.

#ifndef ICVCONV_LISTING_H
#define ICVCONV_LISTING_H

namespace icvconv {

// Returns the exit status.
int list_encodings(bool verbose);

}  // namespace icvconv

#endif
