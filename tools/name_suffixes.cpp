// The suffix words icvconv knows, and the words people try in their place.

#include "name_suffixes.h"

#include <strings.h>

#include <cctype>

#include "icvconv_common.h"

namespace icvconv {

namespace {

// Words that ask for a policy, with the option that gives it.
struct policy_word {
    const char *word;
    const char *option;
};

// IGNORE and TRANSLIT are listed although apply_word accepts them before any lookup, because
// option_hint searches this table too.
constexpr policy_word policy_words[] = {
    {"IGNORE", "-c (--illegal=discard)"},
    {"TRANSLIT", "--non-identical=translit"},
    {"DISCARD", "-c (--illegal=discard) or --non-identical=discard"},
    {"SKIP", "-c (--illegal=discard)"},
    {"OMIT", "-c (--illegal=discard)"},
    {"REPLACE", "--illegal=replace or --non-identical=replace"},
    {"SUBST", "--illegal=replace or --non-identical=replace"},
    {"HEX", "--illegal=hex or --non-identical=hex"},
    {"STOP", "--illegal=stop (the default)"},
};

// Matches whole words in any case; an empty word matches nothing.
const policy_word *find_word(const std::string &word) {
    for (const policy_word &w : policy_words)
        if (strcasecmp(word.c_str(), w.word) == 0) return &w;
    return nullptr;
}

// Flags are only ever set here, so repeated words and their order make no difference.
bool apply_word(const std::string &word, const std::string &arg, suffix_policies &policies) {
    if (word.empty()) return true;  // "NAME//" is how iconv -l writes a name
    if (strcasecmp(word.c_str(), "IGNORE") == 0) {
        policies.ignore = true;
        return true;
    }
    if (strcasecmp(word.c_str(), "TRANSLIT") == 0) {
        policies.translit = true;
        return true;
    }
    const policy_word *w = find_word(word);
    message(
        "unknown suffix '//%s' in '%s': the suffixes are //IGNORE and //TRANSLIT%s%s (see "
        "icvconv --help, and icvconv --list for the names)",
        word.c_str(), arg.c_str(), w ? "; for this use " : "", w ? w->option : "");
    return false;
}

}  // namespace

// Without a "//", find gives npos and substr returns the whole argument.
std::string strip_suffixes(const std::string &arg) {
    return arg.substr(0, arg.find("//"));
}

// On failure, name and the flags of earlier words stay set.
bool parse_target_suffixes(const std::string &arg, std::string &name, suffix_policies &policies) {
    size_t at = arg.find("//");
    name = arg.substr(0, at);
    if (at == std::string::npos) return true;
    // After the first "//", words are separated by slashes or commas.
    std::string word;
    // The index runs one past the end so that the last word is applied too. In
    // "UCS-2LE//TRANSLIT,IGNORE", at is 7: the two slashes yield empty words, the comma ends
    // TRANSLIT, and i == 24, the size, ends IGNORE.
    for (size_t i = at; i <= arg.size(); ++i) {
        if (i < arg.size() && arg[i] != '/' && arg[i] != ',') {
            word += arg[i];
            continue;
        }
        if (!apply_word(word, arg, policies)) return false;
        word.clear();
    }
    return true;
}

// Words here are runs of letters, so digits and punctuation both separate them. "UCS-2LE/IGNORE"
// has no "//" and reaches this point unsplit: UCS and LE match nothing, then IGNORE gives "-c
// (--illegal=discard)". The first match wins, so with both names joined the target's word comes
// before the source's.
std::string option_hint(const std::string &name) {
    std::string word;
    for (size_t i = 0; i <= name.size(); ++i) {
        // The cast matters because isalpha is undefined for a negative char, as non-ASCII bytes
        // can be.
        if (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) {
            word += name[i];
            continue;
        }
        if (const policy_word *w = find_word(word)) return std::string(w->option);
        word.clear();
    }
    return "";
}

}  // namespace icvconv
