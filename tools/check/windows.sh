#!/usr/bin/env bash
# Windows stays buildable: compiles every source of src/ as a Windows build
# would, with Debian's MinGW-w64 compiler in syntax-only mode. No Windows Qt
# can be reached from here, so the Linux install's headers stand in for it:
#  - each source's own flags come from the build's compile_commands.json
#    (its definitions, include folders, autogen folders);
#  - the Linux mkspec folder (qplatformdefs.h) is swapped for win32-g++;
#    Qt's generated configuration headers (qconfig.h, qtcore-config.h) stay
#    the Linux ones: they switch Qt's features, while the system (Q_OS_WIN)
#    comes from the compiler's own _WIN32;
#  - the definitions that Qt's Windows targets add (UNICODE, WIN64...) are
#    added here, and -std=c++17 without GNU extensions, as MSVC takes it;
#  - sodium.h and OpenSSL's headers lie in /usr/include, which would bring
#    glibc's headers in, so they are reached through a folder of their own
#    (OpenSSL's with its configuration headers of the machine's folder);
#  - a *_unix.cpp source is replaced by its *_win.cpp sibling, as the build
#    file does on Windows.
# Usage: windows.sh BUILD_DIR. Prints one line per failing source and fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd -P)
build=$(cd "${1:?usage: windows.sh BUILD_DIR}" && pwd -P)
cxx=x86_64-w64-mingw32-g++-posix
commands="$build/compile_commands.json"
if ! command -v "$cxx" >/dev/null; then
  echo "check: $cxx is missing (bash tools/setup.sh installs g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi
if [ ! -s "$commands" ]; then
  echo "check: $commands is missing (the build exports it, CMAKE_EXPORT_COMPILE_COMMANDS)" >&2
  exit 1
fi

work="$build/windows-check"
rm -rf "$work"
mkdir -p "$work/include" "$work/log"
ln -s /usr/include/sodium.h /usr/include/sodium "$work/include/"
mkdir -p "$work/include/openssl"
ln -s /usr/include/openssl/* /usr/include/"$(gcc -dumpmachine)"/openssl/* "$work/include/openssl/"

windows_flags="-fsyntax-only -std=c++17 -DWIN32 -DWIN64 -D_WIN64 -D_ENABLE_EXTENDED_ALIGNED_STORAGE \
-DMINGW_HAS_SECURE_API=1 -DUNICODE -D_UNICODE -isystem $work/include"

# One shell line per source of src/: its Linux command with the compiler,
# the mkspec and the output swapped.
jq -r --arg src "$root/src/" '.[] | select(.file | startswith($src)) | .file, .command' "$commands" |
while read -r file && read -r command; do
  case "$file" in *_unix.cpp) file="${file%_unix.cpp}_win.cpp" ;; esac
  command="${command%% -o *}"               # drops -o OUT -c FILE
  command="${command#* }"                   # drops the Linux compiler
  command="${command//\/mkspecs\/linux-g++/\/mkspecs\/win32-g++}"
  command="${command// -fPIC/}"
  command="${command// -std=gnu++17/}"
  log="$work/log/$(echo "${file#"$root/src/"}" | tr / _).log"
  echo "$cxx $command $windows_flags $file >$log 2>&1 || echo 'check: ${file#"$root/"} does not compile for Windows (see $log)'"
done >"$work/commands.sh"

total=$(wc -l <"$work/commands.sh")
if [ "$total" -eq 0 ]; then
  echo "check: $commands names no source of $root/src" >&2
  exit 1
fi
xargs -d '\n' -n 1 -P "$(nproc)" sh -c <"$work/commands.sh" | tee "$work/failures.txt"
failed=$(wc -l <"$work/failures.txt")
if [ "$failed" -ne 0 ]; then
  echo "check: $failed of $total sources do not compile for Windows" >&2
  exit 1
fi
echo "check: all $total sources compile for Windows"
