"""The first frame in headless Chromium: the viewer's page against a page of
the least an SDL program does to show one picture of the same size, loaded
in turn, each in a fresh browser, as a first visit loads them.

Usage: web_first_frame.py SITE PEER_FOLDER [ROUNDS]
  SITE         the folder of the viewer's zip, unpacked
  PEER_FOLDER  the folder with first_frame_peer.html, .js and .wasm

A page's first frame is the first animation frame after its first WebGL
draw call, in milliseconds from the start of the navigation.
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
})();"""


def first_frame(url):
    """One load in a browser of its own with an empty profile: no cache, no
    compiled code kept from an earlier load."""
    with Browser() as browser:
        browser.open_page(1100, 1100, 1)
        browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": MARK_FIRST_FRAME})
        browser.navigate(url)
        value = browser.wait_for("self.firstFrame", 60)
    if value is None:
        raise SystemExit(f"{url}: no frame within 60 seconds")
    return value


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
    viewer, bare = statistics.median(times["viewer"]), statistics.median(times["peer"])
    print(f"first frame in Chromium, {size} x {size}, medians of {rounds} interleaved loads: "
          f"viewer {viewer:.0f} ms, bare SDL page {bare:.0f} ms, ratio {viewer / bare:.2f}")


if __name__ == "__main__":
    main()
