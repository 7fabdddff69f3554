# The 68k source in the sample tree, demotool hunk, and start-up running a stand-in
# assembler on PATH and loading the object it leaves.
set -euo pipefail
DEMOTOOL="$(realpath "$2")"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/e2e_hunk.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cd "$WORK"

"$DEMOTOOL" sample "$WORK/resource" > /dev/null || fail "demotool sample"
src="$WORK/TessarineTest/src/test/demo_zandrel_asm.s"
[ -f "$src" ] || fail "the sample tree has no 68k source at $src"
grep -q '^	xdef	_zandrel_table$' "$src" || fail "68k source lacks its xdefs"

"$DEMOTOOL" hunk make "$WORK/sample.o" || fail "hunk make"
"$DEMOTOOL" hunk "$WORK/sample.o" > "$WORK/show.txt" || fail "hunk on a good object"
cat > "$WORK/want.txt" <<'TXT'
unit: <demo_zandrel>
name: <CODE>
hunk #0 code: 16 bytes at offset 40
reloc32:
  2 against hunk #0 at: 0x4 0x8
ext:
  xdef type 1 <_zandrel_init> = 0
  xdef type 1 <_zandrel_table> = 4
end
TXT
diff -u "$WORK/want.txt" "$WORK/show.txt" || fail "hunk output"

head -c 50 "$WORK/sample.o" > "$WORK/cut.o"
rc=0
"$DEMOTOOL" hunk "$WORK/cut.o" > "$WORK/cut.txt" || rc=$?
[ "$rc" = 1 ] || fail "a truncated object gave $rc"
grep -q '^truncated: ' "$WORK/cut.txt" || fail "no truncation line: $(cat "$WORK/cut.txt")"
rc=0
"$DEMOTOOL" hunk "$src" > "$WORK/notobj.txt" || rc=$?
[ "$rc" = 1 ] && grep -q '^not a hunk object: first word 0x' "$WORK/notobj.txt" || fail "source taken for an object"

# Start-up with the stand-in assembler: it records its arguments and writes the object.
mkdir -p "$WORK/bin"
cat > "$WORK/bin/vasmm68k_mot" <<SH
#!/bin/sh
printf '%s\n' "\$@" > "$WORK/args.txt"
out=; prev=
for a in "\$@"; do [ "\$prev" = -o ] && out=\$a; prev=\$a; done
exec "$DEMOTOOL" hunk make "\$out"
SH
chmod 755 "$WORK/bin/vasmm68k_mot"
PATH="$WORK/bin:$PATH" "$DEMOTOOL" render -debug --resource resource > "$WORK/log.txt" ||
  fail "render with the stand-in assembler"
obj="resource/../TessarineTest/src/test/demo_zandrel_asm.o"
printf '%s\n' -Fhunk -m68060 -phxass "resource/../TessarineTest/src/test/demo_zandrel_asm.s" -o "$obj" > "$WORK/want_args.txt"
diff -u "$WORK/want_args.txt" "$WORK/args.txt" || fail "assembler arguments"
grep -qF "\"Executing command line:<vasmm68k_mot -Fhunk -m68060 -phxass resource/../TessarineTest/src/test/demo_zandrel_asm.s -o $obj>  \"" "$WORK/log.txt" ||
  fail "command trace missing"
grep -qF '"resident_library_name:<demo_zandrel>  "' "$WORK/log.txt" || fail "object not loaded"
grep -qF '"xdef: 1 <_zandrel_table>  "' "$WORK/log.txt" || fail "symbols not traced"
grep -q 'Failed to register resource' "$WORK/log.txt" && fail "source not registered"

# No assembler: the object of the earlier run is loaded; with none, start-up goes on.
rm "$WORK/bin/vasmm68k_mot" "$WORK/args.txt"
PATH="$WORK/bin:/usr/bin:/bin" "$DEMOTOOL" render -debug --resource resource > "$WORK/log2.txt" ||
  fail "render without an assembler"
grep -qF '"resident_library_name:<demo_zandrel>  "' "$WORK/log2.txt" || fail "earlier object not loaded"
rm "$WORK/TessarineTest/src/test/demo_zandrel_asm.o"
PATH="$WORK/bin:/usr/bin:/bin" "$DEMOTOOL" render -debug --resource resource > "$WORK/log3.txt" ||
  fail "render without assembler and object"
grep -q 'hunk_loadfunctions' "$WORK/log3.txt" && fail "a missing object was loaded"
grep -qF '[main : 1064]"rocket done  "' "$WORK/log3.txt" || fail "start-up stopped early"
echo "hunk e2e passed"
