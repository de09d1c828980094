#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, desktop-file-validate
# and appstreamcli, unpacks it into a scratch root, and starts its launcher
# there as a new user on a private Xvfb: the login window must list the
# branch names of the scratch root's /etc/merrowindstu/deployment.ini (found
# through MW_SYSCONF_DIR, which only tests set), and the user's install folder
# must hold the packaged programs with the package's version stamp. Then apt
# installs the package into a fresh Debian root (mmdebstrap from the
# archive; MW_PACKAGE_TEST_MIRROR names another mirror), where a new user
# logs in against an academy of the test's own. Making the user needs root:
# as another user the run says so and ends with status 77 (skipped, which
# tools/test.sh does not count as passed); so does a run that cannot reach
# the archive, after the checks before the fresh root.
# Usage: tools/package/test.sh [BUILD_DIR]   (the package is built in BUILD_DIR/package)
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
fail() { echo "package test: $*" >&2; exit 1; }

deb=$(bash "$root/tools/package/build.sh" "$build/package" | tail -n 1)
[ -f "$deb" ] || fail "no package was built"

# Every tag lintian gives is either fixed or overridden with its reason
# (packaging/lintian-overrides); the one AppStream warning is explained in
# the README.
# Lintian leaves a cache file (mldbm-elf-*) in its temporary folder: one of
# the build folder's, removed after.
lintian_tmp="$build/package/lintian-tmp"
rm -rf "$lintian_tmp"
mkdir -p "$lintian_tmp"
if ! tags=$(TMPDIR="$lintian_tmp" lintian --fail-on error,warning "$deb" 2>&1); then
  rm -rf "$lintian_tmp"
  printf '%s\n' "$tags" | grep -v 'running with root privileges' >&2
  fail "lintian found problems in $deb (above)"
fi
rm -rf "$lintian_tmp"
desktop-file-validate "$root/packaging/merrowindstu.desktop" || fail "desktop-file-validate failed (above)"
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
  "$build/package/packaging/merrowindstu.metainfo.xml" >/dev/null || \
  fail "appstreamcli validate failed: $(appstreamcli validate --no-net "$build/package/packaging/merrowindstu.metainfo.xml" 2>&1 | head -n 3 | tr '\n' ' ')"

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: skipped the start as a new user (making a user needs root); the package was built and checked"
  exit 77
fi

scratch=$(mktemp -d /var/tmp/mw-package-test.XXXXXX)
user="mwpkg$$"
xvfb=
academy=
x_socket=
cleanup() {
  # The fresh root's view of the X socket first: nothing below is removed
  # through it.
  if [ -n "$x_socket" ] && mountpoint -q "$x_socket" 2>/dev/null; then
    umount "$x_socket" 2>/dev/null || umount -l "$x_socket" 2>/dev/null || true
  fi
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  [ -z "$academy" ] || bash "$root/tools/academy/stop.sh" "$academy" >/dev/null 2>&1 || true
  # The launches ran under timeout, which ends all they started.
  if id "$user" >/dev/null 2>&1; then userdel -f "$user" 2>/dev/null || true; fi
  if [ -n "$x_socket" ] && mountpoint -q "$x_socket" 2>/dev/null; then
    echo "package test: $x_socket is still mounted; $scratch is left" >&2
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT
chmod 755 "$scratch"
sysroot="$scratch/root"
dpkg -x "$deb" "$sysroot"

# A released program loads code only from beside its own executable: no
# path of the build tree is in it (as UTF-8 or as a Qt string literal's UTF-16).
named=$(/usr/bin/python3 - "$build/package" "$sysroot/usr/lib/merrowindstu"/* <<'PY'
import sys
path = sys.argv[1]
for f in sys.argv[2:]:
    data = open(f, "rb").read()
    if path.encode() in data or path.encode("utf-16-le") in data:
        print(f)
PY
)
[ -z "$named" ] || fail "the packaged $(basename "$(head -n1 <<<"$named")") names the build folder $build/package"

# The package marks its deployment.ini as a conffile, and no maintainer
# script goes near a home folder (removing it leaves recordings and settings).
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/merrowindstu/deployment.ini || \
  fail "/etc/merrowindstu/deployment.ini is not a conffile"
mkdir "$scratch/control"
dpkg-deb -e "$deb" "$scratch/control"
for s in preinst postinst prerm postrm; do
  if [ -f "$scratch/control/$s" ] && grep -Eq 'home|HOME|\.local|drelfile|userdel|rm ' "$scratch/control/$s"; then
    fail "the package's $s touches users' files: $(cat "$scratch/control/$s")"
  fi
done

# The administrator's file: the branch names the login window must show.
branches=(시험강남점 시험목동점 시험분당점 시험일산점 시험평촌점)
{
  echo "[branches]"
  for i in 1 2 3 4 5; do echo "branch$i=${branches[i - 1]}"; done
} >"$sysroot/etc/merrowindstu/deployment.ini"

useradd --home-dir "$scratch/home" --create-home --shell /bin/sh "$user"
install_dir="$scratch/home/.local/share/merrowindstu"
# The user's runtime folder, which a login would give; without one Qt makes
# /tmp/runtime-USER, which outlives the user.
install -d -m 700 -o "$user" -g "$(id -gn "$user")" "$scratch/runtime"

. "$root/tools/xvfb.sh"
xvfb_start "$scratch" || fail "Xvfb did not start"
xvfb=$XVFB_PID

# The launcher as the new user would start it from the desktop entry.
launch() {
  timeout 60 runuser -u "$user" -- env -i HOME="$scratch/home" USER="$user" LOGNAME="$user" \
    PATH="$sysroot/usr/bin:/usr/bin:/bin" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$scratch/runtime" \
    QT_QPA_PLATFORM=xcb MW_SYSCONF_DIR="$sysroot/etc" MW_EXIT_WHEN_SHOWN=1 \
    merrowindstu >"$scratch/out" 2>"$scratch/err" || \
    fail "the launcher failed (status $?): $(tail -n 5 "$scratch/err" | tr '\n' ' ')"
  grep -qx shown "$scratch/out" || fail "the login window was not shown: $(tail -n 5 "$scratch/err" | tr '\n' ' ')"
  # The login window comes on screen first, the main window right after it.
  [ "$(grep -x -e shown -e 'main window shown' "$scratch/out" | tr '\n' ,)" = "shown,main window shown," ] || \
    fail "the login window and then the main window were not shown: $(tr '\n' ' ' <"$scratch/out")"
}

launch
expected=$(printf 'academy: %s\n' "${branches[@]}")
# The list opens with its prompt item, then the five branches.
listed=$(grep '^academy: ' "$scratch/out" | tail -n 5 || true)
[ "$listed" = "$expected" ] || fail "the login window lists [$listed] instead of the branches of /etc ([$expected])"
for f in "$sysroot/usr/lib/merrowindstu"/*; do
  name=$(basename "$f")
  cmp -s "$f" "$install_dir/$name" || fail "the install folder has no copy of $name"
done
[ -O "$install_dir/merrowindstu" ] && fail "the install folder belongs to root"
[ "$(stat -c %U "$install_dir/merrowindstu")" = "$user" ] || fail "the user's copy is not the user's"
[ "$(cat "$install_dir/package-version")" = "$(cat "$sysroot/usr/lib/merrowindstu/package-version")" ] || \
  fail "the version stamp is not the package's version"

# The same version again: the user's copy (which the updater may have
# replaced) stays. A newer package than the copy: copied again.
echo updated >"$install_dir/update"
launch
[ "$(cat "$install_dir/update")" = updated ] || fail "the launcher copied over the user's copy of the same version"
echo 0.9 >"$install_dir/package-version"
launch
cmp -s "$sysroot/usr/lib/merrowindstu/update" "$install_dir/update" || fail "a newer package was not copied over an older copy"

# A fresh Debian root of this machine's release, with nothing but the
# essential packages and apt: the package installed there by apt with what
# it depends on (nothing it merely recommends), no development package
# among them; then a login there, as a new user, against an academy of this
# test's own. A library that the programs load at run time without naming
# it in the package is missing there, as on a student's new machine.
. /etc/os-release
suite=${VERSION_CODENAME:-bookworm}
mirror=${MW_PACKAGE_TEST_MIRROR:-http://deb.debian.org/debian}
fresh="$scratch/fresh"
started=$SECONDS
if ! mmdebstrap --variant=apt --customize-hook="copy-in $deb /tmp" \
  --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /tmp/$(basename "$deb")" \
  "$suite" "$fresh" "$mirror" >"$scratch/fresh.log" 2>&1; then
  if grep -q -e 'Could not resolve' -e 'Failed to fetch' -e 'Temporary failure' -e 'Unable to connect' "$scratch/fresh.log"; then
    echo "package test: skipped the fresh root ($mirror cannot be reached: $(grep -m1 -e 'Could not resolve' -e 'Failed to fetch' -e 'Temporary failure' -e 'Unable to connect' "$scratch/fresh.log"))"
    exit 77
  fi
  fail "apt could not install the package into a fresh $suite root: $(grep -E '^(E|dpkg):|Depends:|unmet' "$scratch/fresh.log" | head -n 6 | tr '\n' ' ')"
fi
fresh_s=$((SECONDS - started))
dev=$(chroot "$fresh" dpkg-query -W -f '${Package}\n' | grep -E -- '-dev$' || true)
[ -z "$dev" ] || fail "the fresh root holds development packages: $(tr '\n' ' ' <<<"$dev")"
installed=$(chroot "$fresh" dpkg-query -W -f '${Package}\n' | wc -l)

# The academy's servers, and its deployment settings as the administrator
# puts them into /etc; the level pictures as the deployment puts them into
# the install folder.
academy="$scratch/academy"
bash "$root/tools/academy/start.sh" "$academy" >"$scratch/academy.log" 2>&1 || \
  fail "the academy did not start: $(tail -n 3 "$scratch/academy.log" | tr '\n' ' ')"
cp "$academy/data/merrowindstu/deployment.ini" "$fresh/etc/merrowindstu/deployment.ini"
chmod 644 "$fresh/etc/merrowindstu/deployment.ini"
fresh_uid=4711
echo "mwfresh:x:$fresh_uid:$fresh_uid::/home/mwfresh:/bin/sh" >>"$fresh/etc/passwd"
echo "mwfresh:x:$fresh_uid:" >>"$fresh/etc/group"
mkdir -p "$fresh/home/mwfresh/.local/share/merrowindstu" "$fresh/tmp/runtime-mwfresh"
cp "$academy/data/merrowindstu"/level_*.bmp "$fresh/home/mwfresh/.local/share/merrowindstu/"
chown -R "$fresh_uid:$fresh_uid" "$fresh/home/mwfresh" "$fresh/tmp/runtime-mwfresh"
chmod 700 "$fresh/tmp/runtime-mwfresh"
# The private X server's socket, seen from the fresh root.
x_number=${DISPLAY#:}
mkdir -p "$fresh/tmp/.X11-unix"
touch "$fresh/tmp/.X11-unix/X$x_number"
x_socket="$fresh/tmp/.X11-unix/X$x_number"
mount --bind "/tmp/.X11-unix/X$x_number" "$x_socket" || fail "the X socket could not be shown to the fresh root"

# Branch 1 (강남점), student1 of the demo data.
timeout 90 chroot --userspec="$fresh_uid:$fresh_uid" "$fresh" env -i HOME=/home/mwfresh USER=mwfresh LOGNAME=mwfresh \
  PATH=/usr/bin:/bin DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=/tmp/runtime-mwfresh \
  MW_EXIT_WHEN_SHOWN=1 MW_LOGIN_WHEN_SHOWN=1:student1:demo1234 merrowindstu >"$scratch/fresh.out" 2>"$scratch/fresh.err" || \
  fail "the launcher in the fresh root failed (status $?): $(tail -n 5 "$scratch/fresh.err" | tr '\n' ' ')"
if ! grep -qx 'logged in' "$scratch/fresh.out"; then
  fail "no login in the fresh root: $(grep -e '^message: ' -e 'logged in' "$scratch/fresh.out" | tr '\n' ' ')$(tail -n 3 "$scratch/fresh.err" | tr '\n' ' ')"
fi
! grep -q '^message: ' "$scratch/fresh.out" || fail "the login in the fresh root said: $(grep '^message: ' "$scratch/fresh.out" | tr '\n' ' ')"
umount "$x_socket"
x_socket=

echo "package test: passed ($(basename "$deb"): lintian, desktop entry, AppStream; the launcher as a new user shows the branches of /etc; apt installed it into a fresh $suite root, $installed packages, no -dev, in ${fresh_s} s, where student1 logged in)"
