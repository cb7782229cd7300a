#!/usr/bin/env bash
# Maps the Windows font names the suite asks for to the IPA fonts, for the current user.
set -eu
conf_dir="${XDG_CONFIG_HOME:-$HOME/.config}/fontconfig/conf.d"
mkdir -p "$conf_dir"
src="$(cd "$(dirname "$0")" && pwd)/fonts/60-tmv-fonts.conf"
if ! cmp -s "$src" "$conf_dir/60-tmv-fonts.conf"; then
  cp "$src" "$conf_dir/60-tmv-fonts.conf"
  command -v fc-cache >/dev/null && fc-cache >/dev/null 2>&1 || true
fi
