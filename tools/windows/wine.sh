# Sourced by the scripts that run the Windows build under Wine (the tests of
# tests/windows, the guide's pictures):
#   wine_folder DIR
# exports WINEPREFIX=DIR and the settings of every such run (64-bit, Wine's
# own messages off, no Mono or Gecko prompts in a fresh folder), and
# WINE_INSTALL_FOLDER: the per-user programs folder where the installer puts
# the programs (%LOCALAPPDATA%\Programs\merrowindstu).
#   wine_folder_start LOG
# makes the folder and keeps its Wine server running until `wineserver -k`:
# its services, started here with their output in LOG, would otherwise be
# started again by a program of the caller and hold that program's pipes
# open after it ended.
wine_folder() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
  WINE_INSTALL_FOLDER="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/merrowindstu"
}

wine_folder_start() {
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wineboot -i >"$1" 2>&1 </dev/null
}
