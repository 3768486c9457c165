"""tools/run-web.sh as a user meets it: a port in use, the files it serves,
and Ctrl-C.

Usage: server_test.py ZIP   the web zip that tools/make-web.sh made, in
                            build-web/packages/

Prints one line per case, PASS or FAIL with the reason, and exits with 1
when a case fails.
"""

import gzip
import os
import signal
import socket
import subprocess
import sys
import urllib.error
import urllib.request
import zipfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def run_web(port):
    # Ctrl-C reaches a program in the foreground: SIGINT as it is by default,
    # whatever this test's own parent left it at.
    return subprocess.Popen([os.path.join(ROOT, "tools", "run-web.sh"), str(port)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def expect_port_in_use(zip_path):
    """A port in use: one line, status 1, before anything is built or
    deleted."""
    before = os.stat(zip_path).st_mtime_ns
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        process = run_web(port)
        output, _ = process.communicate(timeout=60)
    expected = (f"Port {port} on 127.0.0.1 is in use already: stop what serves it, or give another "
                f"port (tools/run-web.sh {port + 1})\n")
    if (output, process.returncode) != (expected, 1):
        return f"status {process.returncode}, output {output!r}"
    if os.stat(zip_path).st_mtime_ns != before:
        return "the zip was made again"
    return None


def fetch(url, encoding=None):
    request = urllib.request.Request(url, headers={"Accept-Encoding": encoding} if encoding else {})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return answer.headers.get("Content-Encoding"), answer.read()


def expect_serves_until_interrupted(zip_path):
    """The zip's files, gzip-compressed where the browser takes it, until
    Ctrl-C, which ends the server with status 0 and no more output."""
    port = free_port()
    process = run_web(port)
    try:
        opened = f"Open http://127.0.0.1:{port}/ in a web browser (Ctrl-C stops the server)\n"
        for line in process.stdout:
            if line == opened:
                break
        else:
            return f"no line {opened!r}; status {process.wait()}"
        url = f"http://127.0.0.1:{port}/"
        with zipfile.ZipFile(zip_path) as archive:
            folder = archive.namelist()[0].split("/")[0]
            data = archive.read(f"{folder}/earth.data")
            page = archive.read(f"{folder}/index.html")
        encoding, packed = fetch(url + "earth.data", "gzip, deflate")
        if encoding != "gzip" or gzip.decompress(packed) != data or len(packed) >= len(data):
            return f"earth.data with gzip accepted: {encoding}, {len(packed)} bytes"
        if fetch(url + "earth.data", "identity") != (None, data):
            return "earth.data without gzip is not the file"
        if fetch(url) != (None, page):
            return "/ is not the page"
        try:
            fetch(url + "earth.tga")
            return "a file that is not in the zip was served"
        except urllib.error.HTTPError as error:
            if error.code != 404:
                return f"{error.code} for a file that is not in the zip"
        os.killpg(process.pid, signal.SIGINT)
        rest = process.stdout.read()
        status = process.wait(30)
        # The request log goes to standard error, with the rest.
        tail = [line for line in rest.splitlines() if not line.startswith("127.0.0.1 - - [")]
        if status != 0 or tail:
            return f"after Ctrl-C: status {status}, output {tail!r}"
        return None
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def main():
    zip_path = sys.argv[1]
    cases = [
        ("a port in use", expect_port_in_use),
        ("served until Ctrl-C", expect_serves_until_interrupted),
    ]
    failed = 0
    for name, case in cases:
        try:
            problem = case(zip_path)
        except (OSError, subprocess.TimeoutExpired) as error:
            problem = str(error)
        if problem:
            failed += 1
            print(f"FAIL tools/run-web.sh, {name}: {problem}", flush=True)
        else:
            print(f"PASS tools/run-web.sh, {name}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
