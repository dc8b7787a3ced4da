#!/usr/bin/env bash
# Builds the Debian packages with scripts/build-deb and checks them as a distribution would:
# lintian finds no error or warning on any of them, and every info, pedantic or experimental tag is
# explained by an override in debian/; installed with dpkg into a scratch root, every file lies in
# the package it belongs to, the private libSaverKit is kept out of the shared-library metadata, the
# framework's library carries its symbols file and ldconfig trigger, the binaries are stripped, the
# installed host runs; and a program is built against the installed -dev package with CMake and
# with pkg-config, including <TarvelFramework/TarvelFramework.h>, and so are the examples it ships.
#   check-deb.sh SOURCE_DIR [JOBS]
# Exit 77 (skipped) when the packaging tools or the build dependencies are missing
# (scripts/install-deps installs them).
set -euo pipefail
src=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
fail() { echo "check-deb: FAIL: $*" >&2; exit 1; }
skip() { echo "check-deb: skipped: $*"; exit 77; }

for tool in dpkg-buildpackage dpkg-checkbuilddeps dh lintian; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps installs it)"
done
missing=$(cd "$src" && dpkg-checkbuilddeps 2>&1) || skip "build dependencies are missing: ${missing#*: }"

work=$(mktemp -d "${TMPDIR:-/tmp}/check-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(cd "$src" && dpkg-parsechangelog -S Version)
upstream=${version%-*}

# ---- build, and the tree is left as it was ------------------------------------------------------
touch "$work/stamp"
"$src/scripts/build-deb" -j"$jobs" "$work/debs" >"$work/build-deb.log" 2>&1 \
  || { cat "$work/build-deb.log" >&2; fail "scripts/build-deb failed"; }
written=$(cd "$src" && find . \( -path ./.git -o -path ./build -o -path './build-*' \) -prune -o -newer "$work/stamp" -print)
[ -z "$written" ] || fail "the package build wrote into the source tree: $(xargs <<<"$written")"

packages=(libtarvelframework1 libtarvelframework-dev rzsaver)
debs=()
for p in "${packages[@]}" libtarvelframework1-dbgsym rzsaver-dbgsym; do
  deb=$(ls "$work/debs/${p}_${version}_"*.deb 2>/dev/null) || fail "no package $p was built"
  debs+=("$deb")
done
for deb in "$work/debs"/*.deb; do
  [[ $(basename "$deb") =~ ^(libtarvelframework1|libtarvelframework-dev|rzsaver)(-dbgsym)?_ ]] \
    || fail "unexpected package $(basename "$deb")"
done

# ---- lintian ----------------------------------------------------------------------------------
# One run over all of them, so a -dbgsym package's documentation link is checked with its target.
out=$(lintian --fail-on error,warning --display-info --pedantic --display-experimental "${debs[@]}" 2>&1) \
  || { echo "$out" >&2; fail "lintian reports errors or warnings"; }
tags=$(grep -E '^[IPX]: ' <<<"$out" || true)
[ -z "$tags" ] || fail "lintian tags that nothing explains (fix them, or override them with a comment in debian/*.lintian-overrides): $tags"

# ---- installed into a scratch root --------------------------------------------------------------
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin"/{info,updates,triggers}
touch "$admin"/{status,available}
# Dependencies are the host system's, so they are not looked for in the scratch root; maintainer
# scripts (there should be none) would run outside it.
# dpkg runs ldconfig and looks for start-stop-daemon in PATH, and an ordinary user's PATH has no
# sbin folders.
export PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin
force=(--force-depends --force-script-chrootless)
[ "$(id -u)" -eq 0 ] || force+=(--force-not-root)
dpkg --root="$root" --log=/dev/null "${force[@]}" -i "${debs[@]}" >"$work/dpkg.log" 2>&1 \
  || { cat "$work/dpkg.log" >&2; fail "dpkg could not install the packages into a scratch root"; }

# Each package's files, as patterns under /; every file of a package matches one of its own, and
# the files named without wildcards are there.
declare -A allowed=(
  [libtarvelframework1]="/usr/lib/$ma/libTarvelFramework.so.1 /usr/lib/$ma/libTarvelFramework.so.$upstream
    /usr/share/doc/libtarvelframework1/* /usr/share/lintian/overrides/libtarvelframework1"
  [libtarvelframework-dev]="/usr/lib/$ma/libTarvelFramework.so
    /usr/include/TarvelFramework/TarvelFramework.h /usr/include/TarvelFramework/Expression.h
    /usr/include/TarvelFramework/MemPool.h /usr/include/TarvelFramework/Matrix.h
    /usr/include/TarvelFramework/ExpressionProgram.h /usr/include/TarvelFramework/RungeKutta.h
    /usr/include/TarvelFramework/Derivative.h
    /usr/lib/$ma/cmake/TarvelFramework/TarvelFrameworkConfig.cmake
    /usr/lib/$ma/cmake/TarvelFramework/TarvelFrameworkConfigVersion.cmake
    /usr/lib/$ma/cmake/TarvelFramework/TarvelFrameworkTargets.cmake
    /usr/lib/$ma/cmake/TarvelFramework/TarvelFrameworkTargets-*.cmake
    /usr/lib/$ma/pkgconfig/TarvelFramework.pc /usr/share/doc/libtarvelframework-dev/*
    /usr/share/doc/TarvelFramework/framework.md* /usr/share/doc/TarvelFramework/examples/CMakeLists.txt
    /usr/share/doc/TarvelFramework/examples/pendulum.cpp
    /usr/share/doc/TarvelFramework/examples/double-pendulum.cpp
    /usr/share/doc/TarvelFramework/examples/compiled-evaluation.cpp
    /usr/share/lintian/overrides/libtarvelframework-dev"
  [rzsaver]="/usr/bin/rzsaver /usr/libexec/xscreensaver/rzsaver
    /usr/lib/$ma/rzsaver/libSaverKit.so.1 /usr/lib/$ma/rzsaver/libSaverKit.so.$upstream
    /usr/lib/$ma/rzsaver/libSaverKitToolkit.so.1 /usr/lib/$ma/rzsaver/libSaverKitToolkit.so.$upstream
    /usr/lib/$ma/rzsaver/RzSaver.saver/RzSaver.so /usr/lib/$ma/rzsaver/RzSaver.saver/Info.conf
    /usr/lib/$ma/rzsaver/RzSaver.saver/Resources/ConfigureSheet.ui
    /usr/lib/$ma/rzsaver/RzSaver.saver/Resources/*.lproj/Localizable.strings
    /usr/share/xscreensaver/config/rzsaver.xml /usr/share/applications/rzsaver.desktop
    /usr/share/icons/hicolor/scalable/apps/rzsaver.svg /usr/share/man/man6/rzsaver.6.gz
    /usr/share/doc/rzsaver/README.Debian /usr/share/doc/rzsaver/copyright
    /usr/share/doc/rzsaver/changelog.Debian.gz /usr/share/doc/rzsaver/README.md*
    /usr/share/doc/rzsaver/docs/snapshot.png /usr/share/doc/rzsaver/docs/sheet-over-saver.png
    /usr/share/lintian/overrides/rzsaver"
  [libtarvelframework1-dbgsym]="/usr/lib/debug/.build-id/* /usr/share/doc/libtarvelframework1-dbgsym"
  [rzsaver-dbgsym]="/usr/lib/debug/.build-id/* /usr/lib/debug/.dwz/$ma/rzsaver.debug
    /usr/share/doc/rzsaver-dbgsym"
)
for p in "${!allowed[@]}"; do
  read -r -a patterns <<<"$(tr '\n' ' ' <<<"${allowed[$p]}")"
  files=$(dpkg-query --admindir="$admin" -L "$p" 2>/dev/null) || fail "$p is not installed in the scratch root"
  while read -r f; do
    [ -n "$f" ] && { [ ! -d "$root$f" ] || [ -L "$root$f" ]; } || continue
    ok=0
    # shellcheck disable=SC2053 # the patterns are globs
    for pattern in "${patterns[@]}"; do [[ $f == $pattern ]] && { ok=1; break; }; done
    [ $ok = 1 ] || fail "$p ships $f, which is not one of its files"
  done <<<"$files"
  for pattern in "${patterns[@]}"; do
    [[ $pattern == *'*'* ]] && continue
    [ "$(dpkg-query --admindir="$admin" -S "$pattern" 2>/dev/null | cut -d: -f1)" = "$p" ] \
      || fail "$pattern is not in $p"
  done
done

# Shared-library metadata: the framework's library publishes its symbols and an ldconfig trigger;
# libSaverKit is private, so nothing names it.
info=$admin/info
grep -qx "libTarvelFramework.so.1 libtarvelframework1 #MINVER#" "$info/libtarvelframework1:"*.symbols \
  || fail "libtarvelframework1 has no symbols file for libTarvelFramework.so.1"
grep -q 'ldconfig' "$info/libtarvelframework1:"*.triggers || fail "libtarvelframework1 has no ldconfig trigger"
! grep -qs SaverKit "$info"/*.shlibs "$info"/*.symbols || fail "libSaverKit is published in shlibs or symbols"
for p in libtarvelframework1 rzsaver; do
  ! ls "$info/$p"*.{postinst,postrm} >/dev/null 2>&1 || fail "$p has maintainer scripts (ldconfig calls?)"
done
deps=$(dpkg-query --admindir="$admin" -W -f='${Depends}' rzsaver)
grep -q "libtarvelframework1 (>= $upstream)" <<<"$deps" || fail "rzsaver does not depend on libtarvelframework1: $deps"
! grep -qi saverkit <<<"$deps" || fail "rzsaver depends on a SaverKit package: $deps"

# Stripped, with the debug information in the -dbgsym packages.
for f in usr/bin/rzsaver "usr/lib/$ma/libTarvelFramework.so.$upstream" "usr/lib/$ma/rzsaver/libSaverKit.so.$upstream" \
         "usr/lib/$ma/rzsaver/libSaverKitToolkit.so.$upstream" "usr/lib/$ma/rzsaver/RzSaver.saver/RzSaver.so"; do
  ! readelf -S "$root/$f" | grep -q '\.debug_info' || fail "/$f is not stripped"
  id=$(readelf -n "$root/$f" | sed -n 's/.*Build ID: *//p')
  [ -n "$id" ] && [ -e "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "/$f has no debug symbols file"
done

# Run paths lead only to rzsaver's private folder.
for f in usr/bin/rzsaver "usr/lib/$ma/rzsaver/RzSaver.saver/RzSaver.so"; do
  # shellcheck disable=SC2016 # the literal $ORIGIN
  case $(readelf -d "$root/$f" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p') in
    '$ORIGIN/../lib/'"$ma"/rzsaver | '$ORIGIN/..') ;;
    *) fail "/$f has run path '$(readelf -d "$root/$f" | grep -E 'R(UN)?PATH')'" ;;
  esac
done
# shellcheck disable=SC2016 # the literal $ORIGIN
[ "$(readelf -d "$root/usr/lib/$ma/rzsaver/libSaverKitToolkit.so.$upstream" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')" = '$ORIGIN' ] \
  || fail "libSaverKitToolkit's run path is not its own folder"
! readelf -d "$root/usr/lib/$ma/libTarvelFramework.so.$upstream" | grep -qE 'R(UN)?PATH' \
  || fail "libTarvelFramework has a run path"

# The installed host runs from the scratch root; its private library and its bundle come from there.
export LD_LIBRARY_PATH=$root/usr/lib/$ma
host=$root/usr/bin/rzsaver
out=$(ldd "$host") || fail "ldd rzsaver failed"
found=$(sed -n 's/.*libSaverKit\.so\.1 => \([^ ]*\).*/\1/p' <<<"$out")
[ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$root/usr/lib/$ma/rzsaver/libSaverKit.so.1")" ] \
  || fail "the installed rzsaver does not find its libSaverKit in the package's folder: $(grep -i saverkit <<<"$out")"
"$host" --version | grep -qF "$upstream" || fail "the installed rzsaver --version does not print $upstream"
[ -n "$("$host" --print-equations --rings 2)" ] || fail "the installed rzsaver printed no equations"
if [ -n "${DISPLAY:-}" ]; then
  # The module is loaded through a descriptor, so the host's trace names the bundle it loaded.
  RZSAVER_TRACE=1 "$host" --snapshot "$work/shot.png" --frames 2 --size 64x48 \
    >/dev/null 2>"$work/snapshot.err" || { cat "$work/snapshot.err" >&2; fail "the installed rzsaver --snapshot failed"; }
  [ "$(sed -n 's/^rzsaver: trace bundle=//p' "$work/snapshot.err")" = "$root/usr/lib/$ma/rzsaver/RzSaver.saver" ] \
    || fail "the installed rzsaver did not load the installed bundle: $(grep -m1 'trace bundle=' "$work/snapshot.err")"
  [ -s "$work/shot.png" ] || fail "the installed rzsaver --snapshot wrote no picture"
  # At scale 2 the overlay's glyphs are Pango's, from the toolkit library in the package's folder.
  GDK_SCALE=2 LD_DEBUG=files LD_DEBUG_OUTPUT=$work/ld "$host" --snapshot "$work/shot2.png" --frames 2 \
    --size 64x48 -fps >/dev/null 2>"$work/snapshot.err" || { cat "$work/snapshot.err" >&2; fail "the installed rzsaver --snapshot at scale 2 failed"; }
  toolkit=$(cat "$work"/ld.* | sed -n 's/.*file=\([^ ]*libSaverKitToolkit[^ ]*\) .*/\1/p' | sort -u)
  [ -n "$toolkit" ] && [ "$(realpath "$toolkit")" = "$(realpath "$root/usr/lib/$ma/rzsaver/libSaverKitToolkit.so.1")" ] \
    || fail "the installed rzsaver at scale 2 did not load the package's libSaverKitToolkit: ${toolkit:-none}"
else
  echo "check-deb: skipping the installed snapshot: no DISPLAY"
fi

# ---- programs built against the installed -dev package -----------------------------------------
expected="(v_0*2) = 6"
consumer=$src/Tests/Install/consumer
grep -q '#include <TarvelFramework/TarvelFramework.h>' "$consumer/main.cpp" || fail "the consumer does not include <TarvelFramework/TarvelFramework.h>"
cmake -S "$consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/consumer.log" 2>&1 \
  && cmake --build "$work/cmake-consumer" >>"$work/consumer.log" 2>&1 \
  || { cat "$work/consumer.log" >&2; fail "the CMake consumer did not build against the installed package"; }
found=$(sed -n 's/^TarvelFramework_DIR:PATH=//p' "$work/cmake-consumer/CMakeCache.txt")
[ "$found" = "$root/usr/lib/$ma/cmake/TarvelFramework" ] || fail "CMake found TarvelFramework at $found, not in the scratch root"
out=$("$work/cmake-consumer/consumer") || fail "the CMake consumer failed to run"
[ "$out" = "$expected" ] || fail "the CMake consumer printed '$out', not '$expected'"

# The file names the system's folders in plain paths; a sysroot points them into the scratch root.
pc=$root/usr/lib/$ma/pkgconfig/TarvelFramework.pc
export PKG_CONFIG_LIBDIR=$root/usr/lib/$ma/pkgconfig
[ "$(pkg-config --variable=libdir TarvelFramework)" = "/usr/lib/$ma" ] \
  || fail "TarvelFramework.pc gives libdir $(pkg-config --variable=libdir TarvelFramework), not /usr/lib/$ma"
[ "$(pkg-config --variable=includedir TarvelFramework)" = /usr/include ] \
  || fail "TarvelFramework.pc gives includedir $(pkg-config --variable=includedir TarvelFramework), not /usr/include"
! grep -qE '(^|/)\.\.(/|$)' "$pc" || fail "TarvelFramework.pc has unnormalised paths"
flags=$(PKG_CONFIG_SYSROOT_DIR=$root pkg-config --cflags --libs TarvelFramework)
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++20 -o "$work/pc-consumer" "$consumer/main.cpp" $flags \
  || fail "the pkg-config consumer did not build against the installed package ($flags)"
out=$("$work/pc-consumer") || fail "the pkg-config consumer failed to run"
[ "$out" = "$expected" ] || fail "the pkg-config consumer printed '$out', not '$expected'"

# The examples the -dev package ships, built from where it puts them, with CMake and with
# pkg-config, and run (each checks its own figures).
examples=$root/usr/share/doc/TarvelFramework/examples
cmake -S "$examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/examples.log" 2>&1 \
  && cmake --build "$work/examples" >>"$work/examples.log" 2>&1 \
  || { cat "$work/examples.log" >&2; fail "the packaged examples did not build with CMake"; }
for example in pendulum double-pendulum compiled-evaluation; do
  "$work/examples/$example" >"$work/$example.out" 2>&1 \
    || { cat "$work/$example.out" >&2; fail "the packaged example $example (CMake) failed"; }
  # shellcheck disable=SC2086 # the flags are words
  c++ -std=c++20 -o "$work/pc-$example" "$examples/$example.cpp" $flags -pthread \
    || fail "the packaged example $example did not build with pkg-config"
  "$work/pc-$example" >"$work/pc-$example.out" 2>&1 \
    || { cat "$work/pc-$example.out" >&2; fail "the packaged example $example (pkg-config) failed"; }
done

echo "check-deb: ok ($(for d in "${debs[@]}"; do basename "$d"; done | xargs))"
