"""Drives make run's application (started on a camera hotspot, its sandbox filled with
pictures and clips beforehand) through the control page in headless Chromium: the album tab
shows the pictures under their days newest first, the recorded-video page shows the cut and
joined badges, and on the picture page Select all, a tap that un-chooses one tile, Delete and
OK in the alert leave exactly that one tile. Then two recorded videos chosen and Merge open the
video synthesis screen: its preview draws pictures, a drag on the strip seeks, "lively" is
chosen, Save joins the clips and the album lists a second joined video.

usage: browser_album.py PAGE_URL PROFILE_DIR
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
from page_kit import Page, chromium, covering, kind_text, over, placed, repeat, tap_segment  # noqa: E402

url, profile = sys.argv[1], sys.argv[2]

PHOTO_TABLE, VIDEO_TABLE = 101, 100


def find(node, pred):
    """Views of the dumped tree for which pred holds, depth first."""
    out = []
    if pred(node):
        out.append(node)
    for c in node.get("children", []):
        out += find(c, pred)
    return out


def table(tag):
    found = find(tree()["window"], lambda v: v.get("kind") == "TableView" and v.get("tag") == tag)
    if not found:
        raise LookupError(f"no table {tag}")
    return found[0]


def shown_tiles(tag):
    """Tiles of a table that the page shows (not hidden, in a shown row)."""
    return [t for t in find(table(tag), lambda v: v.get("kind") == "GridImageView") if not t.get("hidden")]


driver = chromium(profile, 500, 900)  # the whole screen in view: the page is not scrolled for taps
page = Page(driver, url)
wait = page.wait
tree = page.tree
step = "start"
started = time.monotonic()
try:
    def shown(kind, text):
        return [e for e in driver.find_elements(By.CSS_SELECTOR, f"[data-kind={kind}]")
                if e.is_displayed() and text in [line.strip() for line in e.text.split("\n")]]

    def by_id(view_id):
        return lambda v: v.get("id") == view_id

    def press(text, done):
        """A tap on a bar item: the point of its label, where a clear button lies over it."""
        page.tap(page.wait(lambda: over(page, kind_text("Label", text))), done=done)

    def segment(title, done):
        tap_segment(page, title, done)

    def headers(tag):
        return table(tag).get("headers", [])

    step = "the hotspot's device opens by itself in the live view (a direct login)"
    driver.get(url)
    wait(lambda: '"VideoView"' in json.dumps(tree()))

    step = "the back button returns to the device list, which shows the device"
    back = wait(lambda: covering(page, 30, 40, lambda v: v.get("kind") == "Button"))  # the top bar's left button
    page.tap(back, done=lambda: '"VideoView"' not in json.dumps(tree()))
    wait(lambda: [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TableViewCell]")
                  if "IPC_cam01" in e.text])
    step = "the hint about the device's empty password is closed"
    page.tap(kind_text("Button", "OK"), done=lambda: not page.has(kind_text("Label", "Do not show again")))
    wait(lambda: not shown("Label", "Do not show again"))

    step = "the album tab shows the pictures' days newest first"
    press("Media", lambda: page.has(lambda v: v.get("kind") == "SegmentedControl"))
    wait(lambda: shown("SegmentedControl", "Photos"))
    wait(lambda: headers(PHOTO_TABLE) == ["2016-03-08", "2016-03-07"])
    wait(lambda: shown("TableHeader", "2016-03-08") and shown("TableHeader", "2016-03-07"))
    wait(lambda: len(shown_tiles(PHOTO_TABLE)) == 3)

    step = "the recorded-video page shows the cut and joined badges"
    segment("Recordings", lambda: shown("TableHeader", "2016-03-09"))
    wait(lambda: shown("Label", "剪切") and shown("Label", "合成"))

    step = "back on the picture page, Select all chooses every tile"
    segment("Photos", lambda: shown("TableHeader", "2016-03-07"))
    edit = find(tree()["window"], lambda v: v.get("kind") == "Button"
                and v.get("backgroundImage") == "rightsetting_normal.png")[0]
    page.tap(by_id(edit["id"]), done=lambda: page.has(kind_text("Label", "Select all")))

    def chosen(t):
        return any(c.get("image") == "uploading_selected.png" for c in t.get("children", []))
    press("Select all", lambda: all(chosen(t) for t in shown_tiles(PHOTO_TABLE)))

    step = "a tap un-chooses the older day's tile"
    keep = shown_tiles(PHOTO_TABLE)[-1]
    page.tap(by_id(keep["id"]), done=lambda: sum(chosen(t) for t in shown_tiles(PHOTO_TABLE)) == 2)

    step = "Delete asks, and OK in the alert leaves the one remaining tile"
    press("Delete", lambda: tree().get("alerts"))
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, "[data-kind=Alert]"))
    page.alert("OK")
    wait(lambda: not driver.find_elements(By.CSS_SELECTOR, "[data-kind=Alert]"))
    wait(lambda: len(shown_tiles(PHOTO_TABLE)) == 1)
    wait(lambda: headers(PHOTO_TABLE) == ["2016-03-07"])

    step = "on the recorded-video page two clips of one day are chosen"
    segment("Recordings", lambda: shown("TableHeader", "2016-03-10"))
    wait(lambda: headers(VIDEO_TABLE)[0] == "2016-03-10")
    joined_before = len([v for v in find(table(VIDEO_TABLE), kind_text("Label", "合成"))])
    edit = find(tree()["window"], lambda v: v.get("kind") == "Button" and not v.get("hidden")
                and v.get("backgroundImage") == "rightsetting_normal.png")[0]
    page.tap(by_id(edit["id"]), done=lambda: page.has(kind_text("Label", "More")))
    for i in range(2):
        tile = shown_tiles(VIDEO_TABLE)[i]
        page.tap(by_id(tile["id"]), done=lambda: sum(chosen(t) for t in shown_tiles(VIDEO_TABLE)) == i + 1)

    step = "More shows Merge, which opens the synthesis screen"
    def merge_in_view():
        w = page.window()
        return any(f[1] + f[3] <= w["frame"][3] for _, f, _ in placed(w, kind_text("Label", "Merge")))
    press("More", merge_in_view)
    # Merge's picture: two pictures joined, not the film of a video.
    wait(lambda: page.drawn_as("media_menu_videoSyn_normal.png", "devices/video-joined-displays"))
    page.settle()
    page.shot("edit-bar")
    press("Merge", lambda: page.has(kind_text("Label", "Video synthesis")))

    step = "the preview draws the joined clips into the video view"
    video = wait(lambda: [v for v in page.find(lambda v: v.get("kind") == "VideoView")
                          if v.get("frames", 0) > 0 and v.get("picture")])[0]
    req = urllib.request.Request(f"{page.base}/view/{video['id']}.png", headers={"X-Brindle-Token": page.token})
    with urllib.request.urlopen(req, timeout=30) as r:
        png = r.read()
    if not png.startswith(b"\x89PNG") or len(png) < 200:
        raise ValueError(f"no picture of the preview: {len(png)} bytes")

    step = "at the preview's end a drag on the strip seeks and plays again"
    play = lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "VideosynStop.png"  # noqa: E731
    strip = lambda v: v.get("kind") == "ThumbnailPreviewdreag"  # noqa: E731
    wait(lambda: page.find(lambda v: v.get("kind") == "PictureView"))
    wait(lambda: page.has(play), 120)

    def drag():
        x, y = page.center(strip)
        page.press([(x + 100, y), (x + 130, y), (x + 160, y), (x + 190, y)])
    repeat(page, drag, lambda: not page.has(play))

    step = "lively is chosen"
    page.tap(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") in ("活泼.png", "活泼-1.png"),
             done=lambda: page.has(kind_text("Button", "活泼-1.png")))

    step = "Save joins the clips and closes the screen; the album lists the joined video"
    page.tap(kind_text("Button", "Save"), done=lambda: page.has(lambda v: v.get("kind") == "ZJProgressHUD")
             or not page.has(kind_text("Label", "Video synthesis")))
    wait(lambda: not page.has(kind_text("Label", "Video synthesis")), 180)
    wait(lambda: len(find(table(VIDEO_TABLE), kind_text("Label", "合成"))) == joined_before + 1)
    print(f"browser album: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser album failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
