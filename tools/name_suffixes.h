// iconv's suffixes on encoding names: "UCS-2LE//IGNORE", "MS-CP949//TRANSLIT",
// both in either order ("//TRANSLIT//IGNORE" or "//TRANSLIT,IGNORE"), any
// case. On the target they choose policies; on the source they are dropped,
// as glibc's iconv drops them.

#ifndef ICVCONV_NAME_SUFFIXES_H
#define ICVCONV_NAME_SUFFIXES_H

#include <string>

namespace icvconv {

struct suffix_policies {
    bool ignore = false;    // //IGNORE: drop illegal input
    bool translit = false;  // //TRANSLIT: transliterate what the target lacks
};

// The name before the first "//".
std::string strip_suffixes(const std::string &arg);

// Splits a target name; false after a message for a word it does not know.
bool parse_target_suffixes(const std::string &arg, std::string &name, suffix_policies &policies);

// For a name that no module serves: which option does what a word in it
// seems to ask for ("IGNORE" in "UCS-2LE/IGNORE"), or "".
std::string option_hint(const std::string &name);

}  // namespace icvconv

#endif
