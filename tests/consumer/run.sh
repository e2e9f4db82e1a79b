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
