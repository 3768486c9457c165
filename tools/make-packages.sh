#!/usr/bin/env bash
# Usage: tools/make-packages.sh [OUTPUT]
#
# Builds the Debian source package and the binary packages earth, earth-dev
# and the viewer's debug symbols the way Debian builds them: the files of this
# checkout (tracked or new, as tools/check-style.sh sees them) without debian/
# make the upstream tarball, and dpkg-buildpackage builds the tree with the
# build dependencies of debian/control installed, running the test suite
# (DEB_BUILD_OPTIONS=nocheck skips it). The .dsc, the tarballs, the .debs,
# the .buildinfo and the .changes end up in OUTPUT/packages, the tree they
# were built in stays in OUTPUT/build. OUTPUT is build-deb/ in the repository
# by default; CXX picks another compiler.
set -euo pipefail
out=${1:-$(dirname "${BASH_SOURCE[0]}")/../build-deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

# dpkg-dev builds the packages, git lists the files.
ensure_packages dpkg-dev git
ensure_build_dependencies .

source_name=$(dpkg-parsechangelog -S Source)
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
# The tarball's entries get the time of the latest changelog entry, which
# dpkg-buildpackage also hands to the build as SOURCE_DATE_EPOCH.
epoch=$(dpkg-parsechangelog -S Timestamp)

# dpkg-buildpackage writes next to the tree it builds: OUTPUT/build.
rm -rf "$out/build" "$out/packages"
folder=$source_name-$upstream
tree=$out/build/$folder
mkdir -p "$tree"
tree_files | tar --null --files-from=- --create --file=- | tar --extract --file=- --directory="$tree"
# The modes of a checkout depend on the umask it was made under; the source
# package records those of debian/, so every file and folder gets the modes
# of a checkout under umask 022.
chmod -R u+rw,go=rX,a-s "$tree"
tar --create --directory="$out/build" --sort=name --format=gnu --mtime="@$epoch" \
    --owner=0 --group=0 --numeric-owner \
    --anchored --exclude="$folder/debian" --file=- "$folder" |
    gzip -9 -n >"$out/build/${source_name}_$upstream.orig.tar.gz"

(cd "$tree" && dpkg-buildpackage -us -uc -J"$jobs")

mkdir "$out/packages"
find "$out/build" -maxdepth 1 -type f -exec mv -t "$out/packages" {} +
echo "The packages:"
ls "$out"/packages/*
