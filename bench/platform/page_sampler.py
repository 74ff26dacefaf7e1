"""Samples the control page's video picture in headless Chromium, for
bench_page_stream: opens the page, waits until its video view streams a
picture, then on every frame the page draws reads the picture's top-left
block (the grey level that names the picture) and keeps each change with its
wall-clock time in ms. Prints "ready" once sampling, then after SECONDS the
changes as one JSON line: [[time_ms, grey], ...] (after a line of how
many frames the page painted a second).

usage: page_sampler.py PAGE_URL SECONDS
"""
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "bench" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import chromium  # noqa: E402

SAMPLER = """
const img = document.querySelector("img[data-role=video]");
const c = document.createElement("canvas");
c.width = 1; c.height = 1;
const g = c.getContext("2d", {willReadFrequently: true});
window.samples = []; window.sampling = true; window.painted = 0;
let last = -1;
function tick() {
  if (!window.sampling) return;
  const now = performance.timeOrigin + performance.now();
  window.painted++;
  g.drawImage(img, 32, 32, 1, 1, 0, 0, 1, 1);
  const grey = g.getImageData(0, 0, 1, 1).data[0];
  if (grey !== last) { last = grey; window.samples.push([now, grey]); }
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);
"""

STREAMING = """
const i = document.querySelector("img[data-role=video]");
return !!(i && i.naturalWidth > 0 && i.dataset.mode === "stream" && i.src.startsWith("blob:"));
"""


def main():
    url, seconds = sys.argv[1], float(sys.argv[2])
    profile = tempfile.mkdtemp(prefix="bench-page-chromium-")
    driver = chromium(profile)
    try:
        driver.get(url)
        deadline = time.monotonic() + 60
        while not driver.execute_script(STREAMING):
            if time.monotonic() > deadline:
                print("error: the page shows no streamed picture", flush=True)
                return 1
            time.sleep(0.02)  # the page's own pace; nothing to wait on from here
        driver.execute_script(SAMPLER)
        print("ready", flush=True)
        time.sleep(seconds)  # the sampling window
        samples = driver.execute_script("window.sampling = false; return window.samples;")
        painted = driver.execute_script("return window.painted;")
        print(f"frames painted: {painted / seconds:.1f} a second", flush=True)
        print(json.dumps(samples), flush=True)
        return 0
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
