"""The first frame in headless Chromium: the viewer's page against a page of
the least an SDL program does to show one picture of the same size, loaded
in turn, each in a fresh browser, as a first visit loads them.

Usage: web_first_frame.py SITE PEER_FOLDER [ROUNDS]
  SITE         the folder of the viewer's zip, unpacked
  PEER_FOLDER  the folder with first_frame_peer.html, .js and .wasm

A page's first frame is the first animation frame after its first WebGL
draw call, in milliseconds from the start of the navigation; beside it, when
main starts and how long it takes to the first draw, and the bytes the visit
transferred. Both are served as tools/run-web.sh serves the viewer: gzip
where the browser takes it.
"""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))

from chromium import Browser, Site  # noqa: E402

MARK_FIRST_FRAME = """(() => {
    for (const type of [self.WebGLRenderingContext, self.WebGL2RenderingContext]) {
        if (!type) continue;
        for (const name of ["drawArrays", "drawElements"]) {
            const original = type.prototype[name];
            type.prototype[name] = function (...args) {
                if (self.firstDraw === undefined) {
                    self.firstDraw = performance.now();
                    requestAnimationFrame(() => { self.firstFrame = performance.now(); });
                }
                return original.apply(this, args);
            };
        }
    }
})();
// The start of main: the runtime calls onRuntimeInitialized just before it,
// on the Module object that the page sets up.
(() => {
    let module;
    Object.defineProperty(self, "Module", {
        configurable: true,
        get() { return module; },
        set(value) {
            module = value;
            if (value && typeof value === "object") {
                const original = value.onRuntimeInitialized;
                value.onRuntimeInitialized = function () {
                    self.mainStart = performance.now();
                    if (original) original();
                };
            }
        },
    });
})();"""


def first_frame(url):
    """One load in a browser of its own with an empty profile: no cache, no
    compiled code kept from an earlier load. Returns the first frame, the
    start of main, the first draw and the bytes transferred."""
    with Browser() as browser:
        browser.open_page(1100, 1100, 1)
        browser.send("Network.enable")
        browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": MARK_FIRST_FRAME})
        browser.navigate(url)
        value = browser.wait_for("self.firstFrame", 60)
        if value is None:
            raise SystemExit(f"{url}: no frame within 60 seconds")
        main_start, draw = browser.wait_for("self.mainStart", 5), browser.wait_for("self.firstDraw", 5)
        # Everything the page asked for has come by its first frame (the icon
        # comes later, and is counted when it has).
        sent = sum(event["params"]["encodedDataLength"] for event in browser.events
                   if event.get("method") == "Network.loadingFinished")
        return value, main_start, draw, sent


def main():
    site_folder, peer_folder = sys.argv[1:3]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    site, peer = Site(site_folder), Site(peer_folder)
    size = 1024
    pages = {"viewer": site.url, "peer": f"{peer.url}first_frame_peer.html?size={size}"}
    times = {name: [] for name in pages}
    for _ in range(rounds):
        for name, url in pages.items():
            times[name].append(first_frame(url))
    site.close()
    peer.close()
    def median(name, part):
        return statistics.median(part(*load) for load in times[name])

    viewer, bare = (median(name, lambda frame, main, draw, sent: frame) for name in ("viewer", "peer"))
    print(f"first frame in Chromium, {size} x {size}, medians of {rounds} interleaved loads: "
          f"viewer {viewer:.0f} ms, bare SDL page {bare:.0f} ms, ratio {viewer / bare:.2f}")
    for name, label in (("viewer", "viewer"), ("peer", "bare SDL page")):
        start = median(name, lambda frame, main, draw, sent: main)
        work = median(name, lambda frame, main, draw, sent: draw - main)
        sent = median(name, lambda frame, main, draw, sent: sent)
        print(f"  {label}: main starts at {start:.0f} ms, its first draw {work:.0f} ms later; "
              f"{sent / 1e6:.3f} MB transferred by the first frame")


if __name__ == "__main__":
    main()
