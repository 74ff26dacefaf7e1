"""make run's demonstration on a sports camera's hotspot, through the control page in headless
Chromium: the mode panel's other-function button and the popup's picture button open the gallery;
the year 2016 tapped on the year strip (POST /collection) shows May's days four pictures to a row
with the camera's thumbnails (the same bytes as its store); a picture tapped opens the viewer,
which shows it downloaded; its Download button saves it into the capture folder under the
camera-style name, the camera's bytes; its share sheet draws its five targets with five pictures a
person tells apart; in the select state two pictures and a burst group chosen
and deleted are gone from devemu's store and the grid shrank.

usage: browser_pictures.py PAGE_URL PROFILE_DIR RUN_DIR
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, alike_pictures, chromium, endpoint, views  # noqa: E402

url, profile, run_dir = sys.argv[1:4]
token, base = endpoint(url)
store = os.path.join(run_dir, "pictures")
documents = os.path.join(run_dir, "sandbox", "Documents")
day = os.path.join(store, "DCIM", "01", "2016-05-09", "001")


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


def cells(grid):
    return [c for c in grid.get("children", []) if c.get("kind") == "CollectionViewCell"]


def picture_of(cell):
    """The picture a grid cell shows (its background view's)."""
    found = [c.get("image", "") for c in cell.get("children", []) if c.get("kind") == "ImageView"]
    return found[0] if found else ""


step = "start"
started = time.monotonic()
try:
    step = "the sports screen's popup opens the gallery"
    driver.get(url)
    tips = lambda: [b for t in page.find(lambda v: v.get("kind") == "MZ_PRPB_AlertView")  # noqa: E731
                    for b in views(t, lambda v: v.get("kind") == "Button" and v.get("title"))]
    wait(lambda: page.has(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "sports1.png"))
    for ok in tips():  # the empty-password tip covers the screen
        page.tap(lambda v, i=ok["id"]: v.get("id") == i, done=lambda: not tips())
    page.tap(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "sports1.png",
             done=lambda: page.has(lambda v: v.get("kind") == "DevFunctionView"))
    page.tap(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "newpic.png",
             done=lambda: page.has(collection(120)))
    # The first query asks for the current year, which holds no pictures.
    wait(lambda: page.tree().get("alerts"))
    page.alert("OK")

    step = "2016 on the year strip shows May four pictures to a row"
    strip = page.view(collection(120))
    assert call("/collection", {"id": strip["id"], "section": 0, "row": 46}).get("hit"), "the year was not hit"
    grid = wait(lambda: (lambda g: g if g.get("items") == [6, 2] else None)(page.view(collection(20))))
    headers = [t.get("text") for h in views(grid, lambda v: v.get("kind") == "CollectionHeader")
               for t in views(h, lambda v: v.get("kind") == "Label")]
    assert headers == ["2016-05-09", "2016-05-01"], headers
    grid = wait(lambda: (lambda g: g if all(picture_of(c).endswith("Press.jpg") for c in cells(g)) and
                         len(cells(g)) == 8 else None)(page.view(collection(20))))
    first_row = sorted(c["frame"][0] for c in cells(grid) if c["section"] == 0 and c["frame"][1] < 60)
    assert [round(x) for x in first_row] == [2, 80, 158, 236], first_row
    assert all(abs(c["frame"][2] - (320 - 8) / 4) < 1e-6 for c in cells(grid)), [c["frame"] for c in cells(grid)]
    for c in cells(grid):
        name = os.path.basename(picture_of(c))[:-len("Press.jpg")]
        if "[B]" not in name:
            assert read(picture_of(c)) == read(os.path.join(store, *name.split("~")[1:])), name

    step = "a picture tapped opens the viewer, which shows it"
    wanted = "~DCIM~01~2016-05-09~001~08.09.40_6.jpg"
    call("/collection", {"id": grid["id"], "section": 0, "row": 1})
    wait(lambda: page.has(lambda v: v.get("kind") == "ImageView" and v.get("image", "").endswith(wanted)))

    step = "Download saves the picture into the capture folder"
    page.tap(lambda v: v.get("kind") == "Button" and v.get("title") == "Download",
             done=lambda: os.path.exists(os.path.join(documents, "CaptureImage", "2016-05-09 08_09_40 38.jpg")))
    assert read(os.path.join(documents, "CaptureImage", "2016-05-09 08_09_40 38.jpg")) == \
        read(os.path.join(day, "08.09.40_6.jpg"))
    step = "share offers the picture to the share sheet (five distinct target pictures), whose Cancel closes it"
    sheets = len(call("/shares")["sheets"])
    page.tap(lambda v: v.get("kind") == "Button" and v.get("title") == "Share",
             done=lambda: len(call("/shares")["sheets"]) == sheets + 1 and
             page.has(lambda v: v.get("kind") == "Button" and v.get("title") == "Cancel"))
    sheet = call("/shares")["sheets"][-1]
    assert "image" in sheet["items"] and "url" in sheet["items"], sheet
    # Each share target is told apart by its picture, as on the phone.
    targets = [v["id"] for v in page.find(lambda v: v.get("kind") == "Button"
                                          and v.get("image", "").startswith("ZVShareResources.bundle/"))]
    assert len(targets) == 5, targets
    page.settle()
    alike = alike_pictures(page, targets)
    assert not alike, f"share targets drawn alike: {alike}"
    if os.environ.get("SHOT_DIR"):
        driver.save_screenshot(os.path.join(os.environ["SHOT_DIR"], "sports-viewer-share.png"))
    page.tap(lambda v: v.get("kind") == "Button" and v.get("title") == "Cancel",
             done=lambda: not page.has(lambda v: v.get("kind") == "Button" and v.get("title") == "Cancel"))
    backs = page.find(lambda v: v.get("kind") == "Button" and v.get("frame") == [0, 0, 80, 40])
    page.tap(lambda v, i=backs[-1]["id"]: v.get("id") == i,
             done=lambda: not page.has(lambda v: v.get("kind") == "Button" and v.get("title") == "Download"))

    step = "two pictures and a burst selected and deleted leave the camera and the grid"
    edits = page.find(lambda v: v.get("kind") == "Button" and v.get("frame") == [240, 0, 80, 40])
    page.tap(lambda v, i=edits[-1]["id"]: v.get("id") == i,
             done=lambda: page.has(lambda v: v.get("kind") == "Button" and v.get("title") == "Delete"))
    grid = page.view(collection(20))
    for row in (0, 2, 3):
        call("/collection", {"id": grid["id"], "section": 0, "row": row})
    wait(lambda: len(page.find(lambda v: v.get("image") == "uploading_selected.png")) == 3)
    page.tap(lambda v: v.get("kind") == "Button" and v.get("title") == "Delete",
             done=lambda: page.view(collection(20)).get("items") == [3, 2])
    for gone in ("08.10.00_7[B]", "08.08.30_5.jpg", "08.07.20_4.jpg"):
        assert not os.path.exists(os.path.join(day, gone)), gone
    for kept in ("08.09.40_6.jpg", "08.06.10_3.jpg", "08.05.03_2.jpg"):
        assert os.path.exists(os.path.join(day, kept)), kept
    print(f"browser pictures: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser pictures failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
