"""Drives the video trimming editor (opened over the album on a 30 s clip) through the control
page in headless Chromium: the strip gets its six thumbnails; twice the strip is dragged so that
the frame box stands on a time (6 s, then 18 s), the video is paused, Cut adds a span there and a
short pull of its right handle makes it six seconds long; Save closes the editor and the album's
recorded-video page shows the cut clips written by then. Taps are clicks on the page, save the
two that stand the video after a drag, which go to the endpoint's /tap at once; the drags and
pulls go to the endpoint's /drag and /pan, as the page's own finger gestures would.

usage: browser_video_edit.py PAGE_URL PROFILE_DIR
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time
import urllib.request

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, endpoint, tap_segment  # noqa: E402

url, profile = sys.argv[1], sys.argv[2]
token, base = endpoint(url)
STRIP_Y = 568 / 2 + 14 + 5 + 30  # the middle of the thumbnails in the window
START = 80  # content x of time 0


def post(path, body):
    req = urllib.request.Request(base + path, data=json.dumps(body).encode(), method="POST",
                                 headers={"X-Brindle-Token": token, "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode())


def find(node, pred):
    out = []
    if pred(node):
        out.append(node)
    for c in node.get("children", []):
        out += find(c, pred)
    return out


def one(pred):
    found = find(tree()["window"], pred)
    if not found:
        raise LookupError("not on screen")
    return found[0]


def kind(k):
    return lambda v: v.get("kind") == k


def strip():
    return one(kind("TouchScrollView"))


def thumbs():
    return find(strip(), kind("PictureView"))


def spans():
    return sorted(find(strip(), kind("CutView")), key=lambda v: v["frame"][0])


def button(background):
    return one(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == background)


driver = chromium(profile, 500, 900)  # the whole screen in view: the page is not scrolled for taps
page = Page(driver, url)
wait = page.wait
tree = page.tree
step = "start"
started = time.monotonic()
try:
    def by_id(view_id):
        return lambda v: v.get("id") == view_id

    def mark_shown():
        return not one(lambda v: v.get("kind") == "ImageView" and v.get("image") == "VideosynStop.png").get("hidden")

    def playing():
        return one(kind("AVPlayerLayer")).get("rate") != 0

    video = None

    def pause():
        # A drag on the strip plays the clip without changing the screen's
        # own play state, so a tap may resume before the next one pauses:
        # each tap flips the pause mark; tap until the player stands.
        for _ in range(3):
            if not playing():
                return
            before = mark_shown()
            page.tap(by_id(video), done=lambda: mark_shown() != before)
        assert not playing(), "the video does not pause"

    step = "the editor opens over the album and the strip gets six thumbnails"
    driver.get(url)
    wait(lambda: len(thumbs()) == 6)
    video = one(lambda v: v.get("kind") == "View" and v.get("frame") == [0, 64, 320, 234])["id"]
    width = strip()["contentSize"][0]
    pps = (width - 320) / 30.0

    for target in (6, 18):
        step = f"the strip is dragged so that the frame box stands on {target} s, and paused there"
        pause()
        offset = strip().get("bounds", [0, 0])[0]
        want = 40 + target * pps  # the box lies 40 points left of the red line
        moved = want - offset
        # The finger goes down beside the spans cut so far: on a span it would take the span's handle.
        taken = [(sp["frame"][0] - offset - 20, sp["frame"][0] + sp["frame"][2] - offset + 20) for sp in spans()]
        x0 = next((x for x in (300, 310, 280, 260, 240, 220) if not any(a <= x <= b for a, b in taken)), 300)
        r = post("/drag", {"points": [[x0 - moved * k / 10, STRIP_Y] for k in range(11)]})
        assert r.get("kind") == "TouchScrollView", r
        # The drag plays the clip from the new place while the screen still
        # counts it paused: the first tap resumes, the second pauses. Sent
        # at once to the endpoint: reading the tree between them lets the clip
        # run on, and a page tap waits for the page to draw the view still first.
        for _ in range(2):
            post("/tap", {"id": video})
        assert not playing() and mark_shown(), "the video does not stand"

        step = f"Cut adds a span near {target} s"
        count = len(spans())
        page.tap(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "cut.png",
                 done=lambda: len(spans()) == count + 1)
        span = [s for s in spans() if abs((s["frame"][0] - START) / pps - target) < 1.5]
        assert len(span) == 1, spans()

        step = f"a short pull of the right handle makes the span at {target} s six seconds long"
        handle = [c for c in span[0]["children"] if c.get("image") == "cutright1.png"][0]
        r = post("/pan", {"id": handle["id"], "dx": 2, "steps": 2})
        assert r.get("states") == ["began", "changed", "ended"], r
        wait(lambda: any(c.get("text") == "6\u201c" for s in spans() for c in s.get("children", [])
                                 if abs((s["frame"][0] - START) / pps - target) < 1.5))

    step = "Save reads the number of spans and closes the editor when a clip is written"
    save = button("Save.png")
    assert save.get("title", "").endswith("(2)"), save
    page.tap(by_id(save["id"]), done=lambda: not find(tree()["window"], kind("TouchScrollView")))

    step = "the album's recorded-video page shows the cut clips"
    tap_segment(page, "Recordings")
    # The album lists its recorded videos when the first clip is written; a
    # clip whose job is still running then may come after the listing (the
    # test checks both files once the program has ended).
    wait(lambda: len([e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=Label]")
                      if e.is_displayed() and e.text.strip() == "剪切"]) >= 1)
    print(f"browser video edit: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser video edit failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
