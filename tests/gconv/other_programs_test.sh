#!/usr/bin/env bash
# Programs of other projects that call iconv(3), run with GCONV_PATH on our
# converter: git re-encoding commit messages, libxml2's xmllint reading and
# writing a document declared in the code page, gettext's msgconv (which
# accepts only portable names, so through the opt-in CP949 name). Each
# output is checked against our host library's conversion of the same text.
# The user-defined character C9A1 (U+F700) is in every text: glibc's own
# CP949 has no mapping for it, so a pass shows that ours did the work.
# usage: other_programs_test.sh GCONV_DIR ICVCONV
set -euo pipefail
export LC_ALL=C  # sed below matches bytes that are no UTF-8
gconv_dir=$1
icvconv=$2
for p in git xmllint msgconv; do
    command -v "$p" >/dev/null || { echo "skipped: $p is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
check() {  # what, got-file, want-file
    if cmp -s "$2" "$3"; then
        echo "ok   $1"
    else
        echo "FAIL $1"; od -An -tx1 "$2" | head -3; echo "want:"; od -An -tx1 "$3" | head -3
        failures=$((failures + 1))
    fi
}
# The host's reading of CP949 bytes as UTF-8 (glibc's own UCS-2LE to UTF-8),
# and its writing of UTF-8 text as CP949.
host_utf8() { "$icvconv" --force "$1" | env -u GCONV_PATH iconv -f UCS-2LE -t UTF-8; }
host_cp949() { env -u GCONV_PATH iconv -f UTF-8 -t UCS-2LE "$1" | "$icvconv" -f UCS-2LE -t MS-CP949; }

# One line; the files end with its line feed.
printf '\xc7\xd1\xb1\xdb \xc9\xa1 \xb0\xa1\xb3\xaa\xb4\xd9 commit\n' > text.cp949
host_utf8 text.cp949 > text.utf8
line() { head -c -1 "$1"; }
export GCONV_PATH="$gconv_dir"

# git: a commit whose message is stored in WINDOWS-949, shown in UTF-8; and
# a UTF-8 commit shown in MS-CP949.
git init -q repo
git -C repo -c user.name=t -c user.email=t@t -c i18n.commitEncoding=WINDOWS-949 \
    commit -q --allow-empty -F ../text.cp949
git -C repo log -1 --encoding=UTF-8 --format=%B | head -c "$(wc -c < text.utf8)" > git.out
check "git log re-encodes a WINDOWS-949 message to UTF-8" git.out text.utf8
git -C repo -c user.name=t -c user.email=t@t commit -q --allow-empty -F ../text.utf8
git -C repo log -1 --encoding=MS-CP949 --format=%B | head -c "$(wc -c < text.cp949)" > git2.out
host_cp949 text.utf8 > text.back
check "git log re-encodes a UTF-8 message to MS-CP949" git2.out text.back

# xmllint: a document declared MS-CP949 read into UTF-8; a UTF-8 document
# written in WINDOWS-949.
{ printf '<?xml version="1.0" encoding="MS-CP949"?>\n<t>'; line text.cp949; printf '</t>\n'; } > doc.xml
xmllint --encode UTF-8 doc.xml | sed -n 's|^<t>\(.*\)</t>$|\1|p' > xml.out
check "xmllint reads a document declared MS-CP949" xml.out text.utf8
{ printf '<?xml version="1.0" encoding="UTF-8"?>\n<t>'; line text.utf8; printf '</t>\n'; } > doc8.xml
xmllint --encode WINDOWS-949 doc8.xml | sed -n 's|^<t>\(.*\)</t>$|\1|p' > xml2.out
check "xmllint writes a document in WINDOWS-949" xml2.out text.back

# msgconv: a UTF-8 catalogue converted to CP949 with the opt-in names.
{ printf 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\nmsgid "hello"\nmsgstr "'
  line text.utf8; printf '"\n'; } > ko.po
GCONV_PATH="$gconv_dir/cp949-names:$gconv_dir" msgconv --to-code=CP949 ko.po -o ko949.po
sed -n 's|^msgstr "\(..*\)"$|\1|p' ko949.po | tail -1 > po.out
check "msgconv writes a catalogue in CP949 (opt-in names)" po.out text.back
grep -q 'charset=CP949' ko949.po || { echo "FAIL msgconv header"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
