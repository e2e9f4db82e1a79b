#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds and runs a tiny host
# against it twice: through find_package(reformer) and through pkg-config.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
for f in include/reformer/reformer.h include/reformer/reformer.f90 lib/pkgconfig/reformer.pc \
         lib/cmake/reformer/reformerConfig.cmake; do
  [ -f "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
cmake -S "$source" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" > "$work/configure.log"
cmake --build "$work/consumer" > "$work/build.log"
LD_LIBRARY_PATH="$work/prefix/lib" "$work/consumer/consumer"
if command -v pkg-config > /dev/null; then
  flags=$(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs reformer)
  cc "$source/consumer.c" $flags -lm -rdynamic -o "$work/consumer-pc"
  LD_LIBRARY_PATH="$work/prefix/lib" "$work/consumer-pc"
fi
# The optional component "check": the installed tool, run on the installed
# library, with its stand-in host found through its own run path.
if [ -x "$build/tools/reformer-check" ]; then
  cmake --install "$build" --prefix "$work/prefix" --component check > "$work/install-check.log"
  readelf -d "$work/prefix/bin/reformer-check" | grep -q 'R.*PATH.*\$ORIGIN/\.\./lib' ||
    { echo "the installed reformer-check has no run path to its lib folder"; exit 1; }
  "$work/prefix/bin/reformer-check" check --lib "$work/prefix/lib/libreformer.so" > "$work/check.log" ||
    { cat "$work/check.log"; exit 1; }
  grep -q "$work/prefix/lib/libreformer.so" "$work/check.log" ||
    { echo "the report does not name the installed library"; head -n 5 "$work/check.log"; exit 1; }
  echo "installed reformer-check: $(tail -n 1 "$work/check.log")"
fi
# The reference host installs with the library and loads the library
# installed beside it, not the build tree's.
if [ -x "$build/simulator/reformer-host" ]; then
  host="$work/prefix/bin/reformer-host"
  [ -x "$host" ] || { echo "not installed: bin/reformer-host"; exit 1; }
  LD_DEBUG=files "$host" solve --quiet --tanks 2 --out "$work/host-out" > "$work/host.log" 2> "$work/host-loads.log" ||
    { cat "$work/host.log"; grep -v 'file=\|^ *[0-9]*: *$' "$work/host-loads.log" | tail -n 5; exit 1; }
  grep -q "file=$work/prefix/lib/libreformer.so" "$work/host-loads.log" ||
    { echo "the installed reformer-host did not load the installed library"; grep 'file=.*libreformer' "$work/host-loads.log"; exit 1; }
  [ -s "$work/host-out/results.json" ] || { echo "the installed reformer-host wrote no results.json"; exit 1; }
  echo "installed reformer-host: $(grep -c . "$work/host.log") lines of report from the installed library"
fi
