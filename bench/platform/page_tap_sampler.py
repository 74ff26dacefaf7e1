"""Tap to first picture on the control page, for bench_page_live: in make run's demonstration (cloud
login, the emulated device streaming its 640x360 picture at 25 a second), logs in, then RUNS times
taps the device row and goes back to the device list. For each tap it keeps three wall-clock times
in ms: the release of the mouse on the page, the first tree in which the live view's video view has
shown a picture (the application's own first picture, read from the endpoint every 10 ms) and the
first frame the page paints with a video picture. Prints one JSON line:
[[tap_ms, app_first_ms, page_first_ms], ...].

usage: page_tap_sampler.py PAGE_URL PROFILE_DIR RUNS
"""
import json
import os
import sys
import threading
import time


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "bench" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, log_in_by_typing, over, texts, tree_of, views  # noqa: E402

HOOK = """
window.tapAt = null; window.firstPicture = null;
window.addEventListener("mouseup", () => {
  if (window.firstPicture === null) window.tapAt = performance.timeOrigin + performance.now();
}, true);
(function look() {
  const i = [...document.querySelectorAll("#screen img[data-role=video], #screen canvas[data-role=video]")]
    .find(i => (i.naturalWidth > 0 || (i.width > 0 && i.dataset.frames > 0)) && i.offsetParent &&
               i.style.visibility !== "hidden");
  if (i && window.tapAt !== null) { window.firstPicture = performance.timeOrigin + performance.now(); return; }
  requestAnimationFrame(look);
})();
"""


def main():
    url, profile, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    driver = chromium(profile, 500, 900)
    page = Page(driver, url, scenario="bench-page_tap")
    wait = page.wait
    try:
        log_in_by_typing(page, url, "demo", "demo1234")

        def row(v):
            return v.get("kind") == "TableViewCell" and any("Demo camera" in t for t in texts(v))

        def video(v):
            return v.get("kind") == "VideoView" and not v.get("hidden")

        wait(lambda: page.has(row))
        samples = []
        for _ in range(runs):
            page.settle()
            driver.execute_script(HOOK)
            # The application's first picture, from the endpoint's tree.
            app_first = []
            stop = threading.Event()

            def watch():
                while not stop.is_set():
                    try:
                        shown = views(tree_of(page.base, page.token)["window"],
                                      lambda v: video(v) and v.get("frames", 0) > 0)
                    except (OSError, ValueError, KeyError):
                        shown = []
                    if shown:
                        app_first.append(time.time() * 1000)
                        return
                    stop.wait(0.01)  # the sampling period of the tree

            watcher = threading.Thread(target=watch)
            watcher.start()
            try:
                page.tap(row, done=lambda: page.has(video))
                page_first = wait(lambda: driver.execute_script(
                    "return window.firstPicture !== null && [window.tapAt, window.firstPicture]"))
                wait(lambda: app_first)
            finally:
                stop.set()
                watcher.join()
            samples.append([page_first[0], app_first[0], page_first[1]])
            # Back to the device list; the live view's session ends with it.
            back = over(page, lambda v: v.get("kind") == "Button" and "back" in (
                v.get("image", "") + v.get("backgroundImage", "")).lower())
            page.tap(back, done=lambda: not page.has(video) and page.has(row))
        print(json.dumps(samples), flush=True)
        return 0
    finally:
        driver.quit()


if __name__ == "__main__":
    sys.exit(main())
