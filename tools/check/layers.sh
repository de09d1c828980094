#!/usr/bin/env bash
# The core has no widgets: no source under src/core/ includes a header of
# Qt Widgets (any name that Qt's QtWidgets folder holds: QWidget, QDialog,
# QMessageBox, QApplication...), and no library of src/core/ links
# Qt6::Widgets, directly or through what it links (read from the configured
# build's own dependency graph, so a link through another library counts).
# Usage: layers.sh BUILD_DIR. Prints one line per finding and fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: layers.sh BUILD_DIR}" && pwd)
cd "$root"
status=0

# The QtWidgets header folder that the build compiles against.
widgets=$(grep -o -m1 -- '-isystem [^ ]*/QtWidgets ' "$build/compile_commands.json" | cut -d' ' -f2 || true)
if [ ! -d "$widgets" ]; then
  echo "check: no QtWidgets header folder in $build/compile_commands.json" >&2
  exit 1
fi
while IFS= read -r hit; do
  header=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*[<"]([^>"]*)[>"].*/\1/' <<<"$hit")
  header=${header#QtWidgets/}
  if [ "$header" = QtWidgets ] || [ -e "$widgets/$header" ]; then
    echo "check: src/core includes a widget header: $hit" >&2
    status=1
  fi
done < <(git grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' -- src/core)

# Every library that a build file under src/core/ defines.
libraries=$(git grep -h -o -E 'mw_library\([A-Za-z0-9_]+' -- 'src/core/*CMakeLists.txt' | cut -d'(' -f2)
graph="$build/layers-check"
rm -rf "$graph"
mkdir -p "$graph"
if ! cmake --graphviz="$graph/deps.dot" "$build" >"$graph/cmake.log" 2>&1; then
  echo "check: cmake --graphviz failed (see $graph/cmake.log)" >&2
  exit 1
fi
for lib in $libraries; do
  if [ ! -f "$graph/deps.dot.$lib" ]; then
    echo "check: no dependency graph for $lib in $graph" >&2
    status=1
  elif grep -q 'label = "Qt6::Widgets"' "$graph/deps.dot.$lib"; then
    echo "check: $lib links Qt6::Widgets (see $graph/deps.dot.$lib)" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "check: src/core includes no widget header; $(wc -w <<<"$libraries") core libraries link no Qt6::Widgets"
exit "$status"
