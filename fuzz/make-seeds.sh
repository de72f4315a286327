#!/usr/bin/env bash
# make-seeds.sh BUILD_DIR: writes the seed inputs that come from the test
# fixtures into corpus/<target>/fixture-*: a game installation made by
# ondri-fixture, a restore point and a package of it made by ondri-invoke, and
# the command goldens. The corpus keeps what it wrote (commit it); hand-made
# cases and kept findings beside them are left alone.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
corpus="$here/corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ONDRI_PROGRAM_DIR="$work/program" XDG_DATA_HOME="$work/data" HOME="$work/home"

"$build/ondri-fixture" "$work/wow" --accounts 1 --realms 1 --characters 2 --addons 4 \
  --sv-bytes 1500 --seed 7 >/dev/null
root="$work/wow/World of Warcraft"
game="$root/_retail_"
seed() { mkdir -p "$corpus/$1" && cat >"$corpus/$1/fixture-$2"; }

seed build_info build <"$root/.build.info"
i=0
while IFS= read -r -d '' toc; do
  # The first byte sets the size of the pieces the file is fed in.
  { printf '\x10'; cat "$toc"; } | seed toc "$i"
  i=$((i + 1))
done < <(find "$game/Interface/AddOns" -name '*.toc' -print0 | sort -z | head -z -n 4)

account="$(find "$game/WTF/Account" -mindepth 1 -maxdepth 1 -type d | sort | head -n 1)"
character_dirs=()
while IFS= read -r d; do character_dirs+=("$d"); done < <(
  find "$account" -mindepth 2 -maxdepth 2 -type d ! -name SavedVariables | sort)
key() { echo "$(basename "$1") - $(basename "$(dirname "$1")")"; }
source_key="$(key "${character_dirs[0]}")"
target_key="$(key "${character_dirs[1]}")"
i=0
while IFS= read -r sv; do
  { printf '%s\n%s\n' "$source_key" "$target_key"; cat "$sv"; printf '\0'; cat "$sv"; } |
    seed profile_keys "$i"
  i=$((i + 1))
done < <(find "$account/SavedVariables" -name '*.lua' | sort | head -n 3)
{ printf 'Copied layout\n'; cat "$account/edit-mode-cache-account.txt"; } | seed edit_mode account
{ printf 'x\n'; cat "${character_dirs[0]}/edit-mode-cache-character.txt"; } | seed edit_mode character
{ cat "$account/macros-cache.txt"; printf '\0'; cat "${character_dirs[0]}/macros-cache.txt"; } |
  seed macros_cache account-and-character

"$build/ondri-fixture" "$work/prefix" --wine-prefix >/dev/null
for reg in system user; do seed wine_registry "$reg" <"$work/prefix/$reg.reg"; done
find "$work/prefix/drive_c" -name Battle.net.config -exec cat {} \; | seed battle_net_config prefix
find "$work/prefix/drive_c" -name product.db -exec cat {} \; | seed battle_net_product_db prefix

answer_path() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
backup="$("$build/ondri-invoke" create_wow_backup "{\"gamePath\":\"$game\"}" | answer_path backupPath)"
package="$("$build/ondri-invoke" export_wow_profile "{\"gamePath\":\"$game\"}" | answer_path exportPath)"
for target in zip_reader backup_archive; do seed "$target" backup <"$backup"; done
for target in zip_reader import_package; do seed "$target" package <"$package"; done
unzip -p "$backup" ondri-backup-metadata.json | seed backup_manifest backup
unzip -p "$package" ondri-export-metadata.json | seed package_manifest package
unzip -p "$package" ondri-export-metadata.json | seed json package-manifest

for golden in "$here"/../src/commands/golden/*.json; do
  seed json "golden-$(basename "$golden" .json)" <"$golden"
done
echo "seeds written to $corpus"
