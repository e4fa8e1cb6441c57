/*
 * icv host: finds conversion modules by encoding pair, loads them with the
 * dynamic loader and offers an iconv-like API on top of their entry points.
 *
 * A module for the pair FROM -> TO is the file "FROM%TO.so" in the module
 * directory. Encoding names are matched after alias resolution
 * (icv_canonical_name), so "cp949" finds "MS-CP949%UCS-2LE.so".
 *
 * The module directory, first match wins:
 *   1. the directory given to icv_set_module_dir (refused in a privileged
 *      program, see there);
 *   2. $ICV_MODULE_DIR, read with secure_getenv (so ignored by set-user-ID
 *      and other privileged programs);
 *   3. <directory of the running executable>/../lib/icv when it exists
 *      (the build tree mirrors the installed layout);
 *   4. icv/ beside this library when it exists (a relocated installation
 *      used by a program installed elsewhere);
 *   5. the installed module directory compiled into the library.
 * Steps 3 to 5 are worked out once per process. $ICV_MODULE_DIR is looked
 * at by every open (a relative value against the working directory of that
 * open), and icv_set_module_dir applies to every open that starts after it
 * returns; handles already open keep the module they were opened with.
 *
 * Modules: a module file is loaded at the first open of its pair from its
 * directory and stays loaded until the process ends; later opens of that
 * pair from that directory use it without looking at the file again, so a
 * file replaced after its first use is seen by the next process. A pair not
 * found is looked for again at each open.
 *
 * Ownership: an icv_t owns the module's handle; icv_close releases it.
 * Buffers always belong to the caller. Strings returned by this library
 * belong to it: icv_module_dir's and icv_canonical_name's for the life of
 * the process (or they are the caller's own argument), icv_last_error's
 * until the calling thread's next failing call.
 *
 * Threads: one thread per icv_t at a time; different icv_t may be used from
 * different threads at once. Every other function may be called from any
 * thread at any time; opens and closes take no lock once their pair's
 * module is loaded (unless $ICV_MODULE_DIR is a relative path, which each
 * open resolves). icv_last_error is per thread. (Changing the environment
 * while other threads open is a race of setenv, as with any getenv.)
 *
 * Errors: every function that can fail sets errno; the open functions,
 * icv_set_module_dir, icv_string and icv_list_modules also leave a line for
 * icv_last_error.
 */
#ifndef ICV_HOST_H
#define ICV_HOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct icv_conv *icv_t;

/* Returned by the open functions on failure. */
#define ICV_FAILED ((icv_t)-1)

/* Sets the directory searched for module files by the opens that start
 * after it returns; null (or "") goes back to $ICV_MODULE_DIR or the
 * default. A relative dir is taken against the working directory of this
 * call, so a later chdir does not move it. The string is copied. Returns 0,
 * or -1 with errno (and icv_last_error):
 *   EPERM         the program runs with elevated privilege (set-user-ID,
 *                 set-group-ID, file capabilities: getauxval(AT_SECURE)),
 *                 where loading code from a directory the invoking user
 *                 chose would run it with that privilege; null is allowed;
 *   ENAMETOOLONG  dir (made absolute) not shorter than PATH_MAX;
 *   what getcwd set, for a relative dir when the working directory is gone.
 * The setting is unchanged on failure. */
int icv_set_module_dir(const char *dir);

/* The directory the next open will search. Never null. */
const char *icv_module_dir(void);

/* The canonical name for an encoding name or alias ("uhc" -> "MS-CP949"),
 * or the name itself when it is no known alias. Matching ignores case.
 * Known: CP949, UHC, MS949, MSCP949, WINDOWS-949, MS-CP949 -> "MS-CP949";
 * UCS-2LE, UCS2LE -> "UCS-2LE". */
const char *icv_canonical_name(const char *name);

/* Opens a converter from fromcode to tocode. On failure returns ICV_FAILED
 * with errno EINVAL (no module for the pair, or a name that cannot be a
 * module name, such as one holding '/'), ENOEXEC (the file is no usable
 * module: not loadable or an entry point missing), ENOMEM, or what the
 * module's open set; icv_last_error() then describes it. */
icv_t icv_open(const char *tocode, const char *fromcode);

/* As icv_open, through the module's _icv_open_attr with these flags (the
 * behaviour bits of generic_iconv.h). */
icv_t icv_open_flags(const char *tocode, const char *fromcode, int flags);

/* One line describing the calling thread's last failure of a function that
 * leaves one (see Errors above), e.g. "no module for CP949 to UTF-8 in
 * /usr/lib/icv". Empty when there was none. Never null. */
const char *icv_last_error(void);

/* The module's _icv_iconv: same arguments, result and errno. A null inbuf
 * (or *inbuf) is a reset, which writes held characters when given an output
 * buffer. A null or failed cd gives (size_t)-1 with errno EBADF. */
size_t icv_iconv(icv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);

/* The module's _icv_iconvctl (CTL_ requests of generic_iconv.h; arg is the
 * address of an int). A null or failed cd gives -1 with errno EBADF. */
int icv_ctl(icv_t cd, int request, void *arg);

/* Whether the handle has a transliteration function to offer characters the
 * target lacks: 1 yes, 0 no. Modules load their transliteration library only
 * for a handle that asks for it (TRANSLIT_NON_ID given to icv_open_flags or
 * set by a control request), so the answer means something after that; 0
 * then says the library or its function is missing. -1 with errno EBADF for
 * a null or failed cd, ENOTSUP when the module is not built on the
 * generic_iconv engine (the host cannot look inside its handles). */
int icv_can_transliterate(icv_t cd);

/* The module's own handle (a generic_iconv_state for the modules of this
 * project), for tools that inspect it; null for a null or failed cd. It
 * belongs to the icv_t and dies with icv_close. */
void *icv_module_handle(icv_t cd);

/* Closes the converter (its module stays loaded). Returns 0, or -1 with
 * errno EBADF for a null or failed handle. Held escape characters are
 * dropped: reset with an output buffer first to get them. */
int icv_close(icv_t cd);

/* One-shot conversion through the pair's module's _icv_iconvstr. Returns
 * its result; (size_t)-1 with errno EINVAL/ENOEXEC when no module could be
 * used. Either failure leaves a line for icv_last_error (for the module's,
 * e.g. "cp949 to UCS-2LE stopped after 3 bytes of input: Invalid or
 * incomplete multibyte or wide character"). */
size_t icv_string(const char *tocode, const char *fromcode, char *in, size_t *inlen, char *out,
                  size_t *outlen, int flags);

/* Called once per entry by the listing functions; ctx is the caller's. */
typedef void (*icv_list_fn)(const char *first, const char *second, void *ctx);

/* Calls fn(from, to, ctx) for every module file "FROM%TO.so" in the module
 * directory that an open can reach (its names usable and canonical: a file
 * named by an alias is never loaded), in name order; fn may be null to
 * count them. The files are not loaded, only named. Returns the number of
 * modules, or -1 with errno from opendir (icv_last_error names the
 * directory). */
int icv_list_modules(icv_list_fn fn, void *ctx);

/* Calls fn(alias, canonical, ctx) for every alias icv_canonical_name
 * knows, grouped by canonical name (fn may be null). Returns their number. */
int icv_list_aliases(icv_list_fn fn, void *ctx);

#ifdef __cplusplus
}
#endif

#endif
