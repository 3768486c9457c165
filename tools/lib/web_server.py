"""A static web server for the viewer's page on 127.0.0.1: the files of the
web zip, held in memory, each sent gzip-compressed to a browser that accepts
it.

Usage: web_server.py PORT ZIP     serve the zip's folder until interrupted
       web_server.py PORT         only say whether the port is free

Prints one line and exits with 1 when the port is taken. The page's tests
serve an unpacked folder with the same handler (Site).
"""

import errno
import gzip
import http.server
import mimetypes
import os
import sys
import threading
import urllib.parse
import zipfile

# What compresses: the texture, the program and the texts. The icon is a PNG
# already.
COMPRESSED_TYPES = ("application/octet-stream", "application/wasm", "text/", "application/javascript")


def content_type(name):
    if name.endswith(".wasm"):
        return "application/wasm"
    if name.endswith(".data"):
        return "application/octet-stream"
    guessed = mimetypes.guess_type(name)[0] or "application/octet-stream"
    return guessed + "; charset=utf-8" if guessed.startswith("text/") else guessed


class Files:
    """Files by URL path, each with its type and, where it pays, its gzip
    form, made at its first request and kept."""

    def __init__(self, read, compress=True):
        self.read = read
        self.compress = compress
        self.cache = {}
        self.lock = threading.Lock()

    def get(self, path):
        """(type, bytes, gzip bytes or None) for a URL path, None when there
        is no such file."""
        with self.lock:
            if path not in self.cache:
                data = self.read(path.lstrip("/"))
                if data is None:
                    return None
                kind = content_type(path)
                packed = None
                if self.compress and kind.startswith(COMPRESSED_TYPES):
                    # mtime 0: the same bytes on every start.
                    packed = gzip.compress(data, compresslevel=9, mtime=0)
                    if len(packed) >= len(data):
                        packed = None
                self.cache[path] = (kind, data, packed)
            return self.cache[path]

    @classmethod
    def from_folder(cls, folder, compress=True):
        """The folder's files, as they are when first asked for."""
        root = os.path.realpath(folder)

        def read(name):
            path = os.path.realpath(os.path.join(root, name))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                return None
            with open(path, "rb") as file:
                return file.read()
        return cls(read, compress)

    @classmethod
    def from_zip(cls, path):
        """The files of the zip's one top folder, read into memory now."""
        entries = {}
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                if not info.is_dir():
                    entries[info.filename.split("/", 1)[1]] = archive.read(info)
        return cls(entries.get)


def accepts_gzip(header):
    for part in (header or "").split(","):
        name, _, parameters = part.strip().partition(";")
        if name.strip().lower() in ("gzip", "*"):
            quality = parameters.strip().lower()
            return not (quality.startswith("q=") and float(quality[2:] or 0) == 0)
    return False


class Handler(http.server.BaseHTTPRequestHandler):
    files = None
    quiet = False

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)

    def answer(self, with_body):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        if path.endswith("/"):
            path += "index.html"
        found = self.files.get(urllib.parse.unquote(path))
        if found is None:
            self.send_error(404, "Not Found")
            return
        kind, data, packed = found
        self.send_response(200)
        self.send_header("Content-Type", kind)
        if packed is not None:
            self.send_header("Vary", "Accept-Encoding")
            if accepts_gzip(self.headers.get("Accept-Encoding")):
                data = packed
                self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(data)))
        # Each visit asks again, so that a rebuilt page is never mixed with
        # an old program.
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        if with_body:
            try:
                self.wfile.write(data)
            except ConnectionError:
                pass  # the browser went away: a closed tab

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)


def serve(files, port, quiet=False):
    """A server of the files on 127.0.0.1:port (0: any free port)."""
    handler = type("FilesHandler", (Handler,), {"files": files, "quiet": quiet})
    return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)


class Site:
    """A folder served on 127.0.0.1 at a free port, for the life of the
    object, in a thread of its own; compressed unless told otherwise."""

    def __init__(self, folder, compress=True):
        self.server = serve(Files.from_folder(folder, compress), 0, quiet=True)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def port_taken(port):
    return (f"Port {port} on 127.0.0.1 is in use already: stop what serves it, or give another "
            f"port (tools/run-web.sh {port + 1 if port < 65535 else 8000})")


def main(argv):
    port = int(argv[1])
    try:
        server = serve(Files(lambda name: None), port) if len(argv) == 2 else None
        if server:
            server.server_close()
            return 0
        files = Files.from_zip(argv[2])
        server = serve(files, port)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            print(port_taken(port))
            return 1
        raise
    print(f"Open http://127.0.0.1:{port}/ in a web browser (Ctrl-C stops the server)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
