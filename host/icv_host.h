/*
 * icv host: finds conversion modules by encoding pair, loads them with the
 * dynamic loader and offers an iconv-like API on top of their entry points.
 *
 * A module for the pair FROM -> TO is the file "FROM%TO.so" in the module
 * directory. Encoding names are matched after alias resolution
 * (icv_canonical_name), so "cp949" finds "MS-CP949%UCS-2LE.so".
 *
 * Ownership: an icv_t owns its module reference and the module's handle;
 * icv_close releases both. Buffers always belong to the caller.
 *
 * Threads: one thread per icv_t at a time; different icv_t may be used from
 * different threads at once. icv_set_module_dir must not run concurrently
 * with any icv_open* or icv_string call.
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

/* Sets the directory searched for module files for later opens; null goes
 * back to the default (next to the executable in a build tree, else the
 * installed module directory). Returns 0, or -1 with errno ENAMETOOLONG. */
int icv_set_module_dir(const char *dir);

/* The directory the next open will search. */
const char *icv_module_dir(void);

/* The canonical name for an encoding name or alias ("uhc" -> "MS-CP949"),
 * or the name itself when it is no known alias. */
const char *icv_canonical_name(const char *name);

/* Opens a converter from fromcode to tocode. On failure returns ICV_FAILED
 * with errno EINVAL (no module for the pair), ENOEXEC (the file is no
 * usable module: not loadable or an entry point missing), ENOMEM, or what
 * the module's open set; icv_last_error() then describes it. */
icv_t icv_open(const char *tocode, const char *fromcode);

/* As icv_open, through the module's _icv_open_attr with these flags. */
icv_t icv_open_flags(const char *tocode, const char *fromcode, int flags);

/* One line describing the calling thread's last failed open or icv_string,
 * e.g. "no module for CP949 to UTF-8 in /usr/lib/icv". */
const char *icv_last_error(void);

/* The module's _icv_iconv: same arguments, result and errno. */
size_t icv_iconv(icv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                 size_t *outbytesleft);

/* The module's _icv_iconvctl. */
int icv_ctl(icv_t cd, int request, void *arg);

/* The module's own handle (a generic_iconv_state for the modules of this
 * project), for tools that inspect it. */
void *icv_module_handle(icv_t cd);

/* Closes the converter and releases the module. Returns 0, or -1 with
 * errno EBADF for a null or failed handle. */
int icv_close(icv_t cd);

/* One-shot conversion through the pair's module's _icv_iconvstr. Returns
 * its result; (size_t)-1 with errno EINVAL/ENOEXEC when no module could be
 * used (icv_last_error describes it). */
size_t icv_string(const char *tocode, const char *fromcode, char *in, size_t *inlen, char *out,
                  size_t *outlen, int flags);

#ifdef __cplusplus
}
#endif

#endif
