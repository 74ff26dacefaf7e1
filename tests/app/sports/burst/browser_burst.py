"""make run's demonstration on a sports camera's hotspot, through the control page in headless
Chromium: in the gallery (opened from the sports screen's popup, or left open by an earlier
scenario) the year 2017 shows one burst group; tapped, it opens the burst screen with its ten
pictures, whose previews arrive one after the other (the camera's 700x486 renderings, kept under
SpFolderPressImage) and are drawn in the large picture and the strip; "Pack into MP4" downloads
the ten full pictures, the page draws "Saving...[k/10]" while the encoder takes them and then
"Saved"; the video "2017-06-18 10_20_30 99.mp4" in RecordMp4 is H.264 1024x576 with 10 frames at
3 fps (ffprobe); back on the album tab, its recorded-video page lists it under 2017-06-18 at 10:20.

usage: browser_burst.py PAGE_URL PROFILE_DIR RUN_DIR
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import re
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import (Page, chromium, endpoint, huds_drawn, kind_text, over, record_huds,  # noqa: E402
                      tap_segment, views)

url, profile, run_dir = sys.argv[1:4]
token, base = endpoint(url)
group = os.path.join(run_dir, "pictures", "DCIM", "01", "2017-06-18", "001", "10.20.30_0[B]")
documents = os.path.join(run_dir, "sandbox", "Documents")
previews = os.path.join(documents, "SpFolderPressImage")
video = os.path.join(documents, "RecordMp4", "2017-06-18 10_20_30 99.mp4")
YEAR_2017 = 2017 - 1970  # its item on the gallery's year strip
VIDEO_TABLE = 100  # the album's recorded-video page


def call(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode() or "{}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


driver = chromium(profile, 500, 900)  # the whole screen in view: the page is not scrolled for taps
page = Page(driver, url)
wait = page.wait


def collection(tag):
    return lambda v: v.get("kind") == "CollectionView" and v.get("tag") == tag


def button(title):
    return lambda v: v.get("kind") == "Button" and v.get("title") == title


def hud():
    return page.tree().get("hud") or {}


step = "start"
started = time.monotonic()
try:
    pictures = sorted(n for n in os.listdir(group) if n.endswith(".jpg"))
    assert len(pictures) == 10, pictures
    # The camera path of each picture, as the burst screen names its previews after it.
    camera = ["/" + os.path.relpath(os.path.join(group, n), os.path.join(run_dir, "pictures")) for n in pictures]
    preview_files = [os.path.join(previews, c.replace("/", "~") + "Press.jpg") for c in camera]

    step = "the gallery is open, in the browse state"
    driver.get(url)
    wait(lambda: page.has(collection(120)) or
         page.has(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "sports1.png"))
    if not page.has(collection(120)):
        def tips():
            return [b for t in page.find(lambda v: v.get("kind") == "MZ_PRPB_AlertView")
                    for b in views(t, lambda v: v.get("kind") == "Button" and v.get("title"))]
        for ok in tips():  # the empty-password tip covers the screen
            page.tap(lambda v, i=ok["id"]: v.get("id") == i, done=lambda: not tips())
        page.tap(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "sports1.png",
                 done=lambda: page.has(lambda v: v.get("kind") == "DevFunctionView"))
        page.tap(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "newpic.png",
                 done=lambda: page.has(collection(120)))
        # The first query asks for the current year, which holds no pictures.
        wait(lambda: page.tree().get("alerts"))
        page.alert("OK")
    elif page.has(button("Cancel")):  # left in the select state
        page.tap(button("Cancel"), done=lambda: not page.has(button("Cancel")))

    step = "2017 on the year strip shows the burst group"
    wait(lambda: not page.tree().get("alerts"))
    strip = page.view(collection(120))
    assert call("/collection", {"id": strip["id"], "section": 0, "row": YEAR_2017}).get("hit"), "no year hit"
    grid = wait(lambda: (lambda g: g if g.get("items") == [1] else None)(page.view(collection(20))))
    headers = [t.get("text") for h in views(grid, lambda v: v.get("kind") == "CollectionHeader")
               for t in views(h, lambda v: v.get("kind") == "Label")]
    assert headers == ["2017-06-18"], headers
    wait(lambda: not hud())

    step = "the group tapped opens the burst screen with its ten pictures"
    assert call("/collection", {"id": grid["id"], "section": 0, "row": 0}).get("hit"), "the group was not hit"
    wait(lambda: page.has(button("Pack into MP4")) and
         page.has(lambda v: kind_text("Label", "Burst")(v) and v.get("frame") == [50, 7, 200, 30]))

    step = "the previews arrive one after the other and are drawn"
    wait(lambda: all(os.path.exists(p) for p in preview_files), 120)
    for c, p in zip(camera, preview_files):
        assert read(p) == read(os.path.join(run_dir, "pictures", c[1:]) + ".compressed"), p

    def strip_pictures():
        """{picture index: the images its thumbnail shows} of the strip's cells in the tree."""
        strip = page.view(lambda v: v.get("kind") == "CollectionView" and v.get("frame", [0, 0, 0])[2] > 320)
        cells = [c for c in strip.get("children", []) if c.get("kind") == "CollectionViewCell"]
        return {c["tag"] - 10: [i.get("image") for i in views(c, lambda v: v.get("kind") == "ImageView")]
                for c in cells}

    def drawn_previews():
        shown = strip_pictures()
        return shown and all(len(images) == 1 and images[0] == preview_files[k] for k, images in shown.items())
    wait(drawn_previews)
    wait(lambda: page.has(lambda v: v.get("kind") == "ImageView" and v.get("image") in preview_files
                          and v.get("frame", [0, 0, 0, 0])[2] == 320))

    step = "Pack into MP4 shows Saving...[k/10] while it packs, then Saved"
    record_huds(page)
    page.tap(button("Pack into MP4"), done=lambda: any((h or "").startswith("Saving") for h in huds_drawn(page)))
    wait(lambda: "\u2714 Saved" in huds_drawn(page), 180)
    drawn = [h for h in huds_drawn(page) if h]
    counts = [int(m.group(1)) for m in (re.fullmatch(r"Saving\.\.\.\[(\d+)/10\]", h) for h in drawn) if m]
    assert counts and counts == sorted(counts) and all(1 <= k <= 10 for k in counts), drawn
    assert "\u2716 Saving failed" not in drawn, drawn
    wait(lambda: not hud())

    step = "ffprobe: the video is H.264 1024x576, 10 frames at 3 fps"
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "json", video],
        capture_output=True, text=True, check=True).stdout)["streams"][0]
    assert (probe["codec_name"], probe["width"], probe["height"], probe["r_frame_rate"], probe["nb_read_frames"]) \
        == ("h264", 1024, 576, "3/1", "10"), probe

    step = "back to the sports screen, the album tab lists the video"
    back = page.find(lambda v: v.get("kind") == "Button" and v.get("image") == "white_back.png")[-1]
    page.tap(lambda v: v.get("id") == back["id"], done=lambda: not page.has(button("Pack into MP4")))
    backs = page.find(lambda v: v.get("kind") == "Button" and v.get("frame") == [0, 0, 80, 40])
    page.tap(lambda v, i=backs[-1]["id"]: v.get("id") == i, done=lambda: not page.has(collection(120)))

    def album_tab():
        bars = page.find(lambda t: t.get("kind") == "MZTabbar")
        found = views(bars[0], lambda v: v.get("kind") == "Button" and v.get("tag") == 101) if bars else []
        if not found:
            raise LookupError("no tab bar")
        # A finger at the tab button's middle touches the icon button laid over it.
        return over(page, lambda v, i=found[0]["id"]: v.get("id") == i)
    page.tap(wait(album_tab), done=lambda: page.has(lambda v: v.get("kind") == "SegmentedControl"))

    def video_table():
        return page.view(lambda v: v.get("kind") == "TableView" and v.get("tag") == VIDEO_TABLE)
    tap_segment(page, "Recordings", lambda: "2017-06-18" in video_table().get("headers", []))
    wait(lambda: page.has(kind_text("Label", "10:20")))
    print(f"browser burst: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser burst failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
