#!/usr/bin/env bash
# The school day of day.py on the Windows client under Wine, against a local
# academy of its own (started here, stopped at the end whatever happens):
#   tests/windows/day_wine.sh SOURCE_DIR INSTALL_FOLDER MW_LAYOUT SCRATCH_DIR
# INSTALL_FOLDER is the client's install folder inside WINEPREFIX (where the
# installer put merrowindstu.exe; the client reads its deployment.ini there).
# The academy's settings files (deployment.ini, update_domain, the level
# pictures) are copied into it, so that the client talks to this academy;
# WINEPREFIX must be set. Recordings are in $WINEPREFIX/drive_c/drelfile.
set -euo pipefail
if [ $# -ne 4 ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "usage: WINEPREFIX=... $0 SOURCE_DIR INSTALL_FOLDER MW_LAYOUT SCRATCH_DIR" >&2
  exit 2
fi
source_dir=$1
install=$2
layout_tool=$3
scratch=$4
[ -f "$install/merrowindstu.exe" ] || { echo "day: no merrowindstu.exe in $install" >&2; exit 2; }
# The program as Windows names it. Not through winepath: that would start the
# prefix's Wine server here, off the driver's X server, and the client would
# join that server and find no display.
case "$install" in
  "$WINEPREFIX/drive_c/"*) rel=${install#"$WINEPREFIX/drive_c/"} ;;
  *) echo "day: $install is not under $WINEPREFIX/drive_c" >&2; exit 2 ;;
esac
program="C:\\${rel//\//\\}\\merrowindstu.exe"
case ":$PATH:" in *:/usr/sbin:*) ;; *) export PATH="$PATH:/usr/sbin:/sbin" ;; esac
export WINEDEBUG="${WINEDEBUG:--all}"

state="$scratch/academy"
bash "$source_dir/tools/academy/stop.sh" "$state"
rm -rf "$scratch/run"
mkdir -p "$scratch/run"
trap 'bash "$source_dir/tools/academy/stop.sh" "$state" >/dev/null 2>&1 || true' EXIT
bash "$source_dir/tools/academy/start.sh" "$state" >"$scratch/academy-start.log" 2>&1 || {
  echo "day: the academy did not start:" >&2
  tail -n 20 "$scratch/academy-start.log" >&2
  exit 1
}
data="$state/data/merrowindstu"
cp "$data/deployment.ini" "$data/update_domain" "$data"/level_*.bmp "$install/"
# An academy with TLS: its authority goes into the Wine folder's trusted
# roots and the settings name no file of their own, so that the client
# checks the servers against the system's store, as on a student's PC
# (the database's Schannel and the FTP client's copy of the store).
if [ -f "$state/tls/ca.pem" ]; then
  python3 "$source_dir/tests/windows/trust_ca.py" "$state/tls/ca.pem" >"$scratch/run/ca.reg"
  reg="Z:$scratch/run/ca.reg"
  wine reg import "${reg//\//\\}" >"$scratch/run/reg.log" 2>&1 || {
    echo "day: the academy's authority could not be trusted:" >&2
    cat "$scratch/run/reg.log" >&2
    exit 1
  }
  # Its Wine server ends before the client's starts on the driver's display.
  wineserver -w 2>/dev/null || true
  sed -i -E '/^((db_|ftp_)?tls_ca)=/d' "$install/deployment.ini"
fi

QT_QPA_PLATFORM=offscreen "$layout_tool" >"$scratch/layout.txt" 2>"$scratch/layout.log"
# The web viewer of the Windows build has no browser engine: no play request.
python3 "$source_dir/tests/windows/day.py" "$state" "$WINEPREFIX/drive_c/drelfile" "$scratch/run" \
  "$scratch/layout.txt" --path-style windows --no-play -- wine "$program"
