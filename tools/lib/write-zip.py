#!/usr/bin/env python3
"""Usage: tools/lib/write-zip.py FOLDER ZIP

Writes the files under FOLDER into ZIP, under FOLDER's name, the same bytes
for the same files: entries in sorted order, each with the time
SOURCE_DATE_EPOCH gives and a mode of 644, or 755 for a file its owner may
run, whatever the files' own times, modes and order on disk."""
import os
import sys
import time
import zipfile


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.splitlines()[0])
    folder, output = sys.argv[1:]
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        sys.exit("SOURCE_DATE_EPOCH is not set to a number of seconds")
    # A zip entry's time has no time zone and even seconds only.
    date_time = time.gmtime(int(epoch))[:6]
    if date_time[0] < 1980:
        sys.exit("SOURCE_DATE_EPOCH is before 1980, which a zip cannot hold")
    if not os.path.isdir(folder):
        sys.exit("%s: no such folder" % folder)
    top = os.path.basename(os.path.normpath(folder))
    names = []
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            names.append(os.path.relpath(path, folder).replace(os.sep, "/"))
    if not names:
        sys.exit("%s: no files to pack" % folder)
    # Written beside its name and moved there whole, so that a failed run
    # leaves no partial zip behind.
    partial = output + ".partial"
    try:
        with zipfile.ZipFile(partial, "w") as archive:
            for name in sorted(names):
                path = os.path.join(folder, name)
                with open(path, "rb") as file:
                    data = file.read()
                entry = zipfile.ZipInfo(top + "/" + name, date_time)
                entry.create_system = 3  # Unix, for the mode below
                mode = 0o755 if os.stat(path).st_mode & 0o100 else 0o644
                entry.external_attr = (0o100000 | mode) << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(entry, data, compresslevel=9)
        os.replace(partial, output)
    except BaseException as error:
        if os.path.exists(partial):
            os.remove(partial)
        if isinstance(error, OSError):
            sys.exit("%s: %s" % (error.filename or output, error.strerror))
        raise


if __name__ == "__main__":
    main()
