"""The album's two uploads in make run's demonstration through the control page in headless
Chromium: a cloud login; the upload screens show the phone's place whole (no text cut); three
chosen pictures go to a new cloud album "Trip" made and chosen from the upload screen, and
websrv got them one after another with the cover flag 0, 0, 1; then one chosen clip goes to the
video square ("Uploaded successfully"), and cloudsrv stored the clip's bytes (the SHA-256 of its
upload equals the file's).

usage: browser_uploads.py PAGE_URL PROFILE_DIR RUN_DIR USER PASSWORD CLIP
Exits 0 when every step passed; prints the failing step otherwise.
"""
import hashlib
import json
import os
import sys
import time
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import (Page, chromium, cut_texts, kind_text, log_in_by_typing, over, picture_shown, placed,  # noqa: E402
                      tap_segment, texts)

url, profile, run_dir, user, password, clip = sys.argv[1:7]
PHOTO_TABLE, VIDEO_TABLE = 101, 100


def kind(k, **attrs):
    return lambda v: v.get("kind") == k and all(v.get(a) == b for a, b in attrs.items())


def log_of(name, server):
    out = []
    path = os.path.join(run_dir, server + ".jsonl")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                e = json.loads(line)
                if e.get("name") == name or e.get("kind") == name:
                    out.append(e)
    return out


driver = chromium(profile, 500, 900)
page = Page(driver, url)
wait = page.wait
step = "start"
started = time.monotonic()
try:
    def type_into(pred, text):
        page.tap(pred, done=lambda: page.has(lambda v: pred(v) and v.get("focused")))
        for i, ch in enumerate(text):
            ActionChains(driver).send_keys(ch).perform()
            wait(lambda: page.has(lambda v: pred(v) and v.get("text", "").endswith(text[:i + 1])))

    def press(text, done):
        """A tap on a bar item: the point of its label, where a clear button lies over it."""
        page.tap(wait(lambda: over(page, kind_text("Label", text))), done=done)

    def tiles(tag):
        found = page.find(lambda v: v.get("kind") == "TableView" and v.get("tag") == tag)
        if not found:
            return []
        out = []

        def walk(n):
            if n.get("kind") == "GridImageView" and not n.get("hidden"):
                out.append(n)
            for c in n.get("children", []):
                walk(c)
        walk(found[0])
        return out

    def chosen(t):
        return any(c.get("image") == "uploading_selected.png" for c in t.get("children", []))

    def by_id(view_id):
        return lambda v: v.get("id") == view_id

    step = "the cloud account logged in"
    log_in_by_typing(page, url, user, password)
    wait(lambda: page.has(kind("TableView")))

    step = "the phone's place is set"
    body = json.dumps({"placemarks": [{"locality": "Shanghai", "thoroughfare": "Park Road"}],
                       "update": [{"latitude": 31.2, "longitude": 121.5}]}).encode()
    req = urllib.request.Request(page.base + "/location", data=body, method="POST",
                                 headers={"X-Brindle-Token": page.token, "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=30) as r:
        if r.status != 200:
            raise AssertionError(f"/location: {r.status}")

    step = "the album tab shows the three pictures"
    press("Media", lambda: page.has(lambda v: v.get("kind") == "SegmentedControl"))
    wait(lambda: len(tiles(PHOTO_TABLE)) == 3)

    step = "three pictures chosen in the selection mode"
    edit = wait(lambda: page.find(lambda v: v.get("kind") == "Button"
                                  and v.get("backgroundImage") == "rightsetting_normal.png"))[0]
    page.tap(by_id(edit["id"]), done=lambda: page.has(kind_text("Label", "Select all")))
    for n in range(3):
        t = tiles(PHOTO_TABLE)[n]
        page.tap(by_id(t["id"]), done=lambda: sum(chosen(x) for x in tiles(PHOTO_TABLE)) == n + 1)

    step = "Upload opens the photo upload with the place"
    press("Upload", lambda: page.has(kind("Label", text="Upload pictures")))
    wait(lambda: page.has(kind("Label", text="Shanghai Park Road")))
    page.settle()
    assert not cut_texts(page), f"cut texts: {cut_texts(page)}"

    step = "the album row opens the chooser, New opens the creation"
    page.tap(lambda v: v.get("kind") == "TableViewCell" and "Album" in texts(v),
             done=lambda: page.has(kind("Button", title="New")))
    page.tap(kind("Button", title="New"), done=lambda: page.has(kind("Label", text="New album")))

    step = "Create without a name shows the warning mark and its tip, a red speech bubble"
    def tip_shown():
        return [v for v in page.find(lambda v: v.get("image") in ("Album02.png", "Album_en_02.png"))
                if v.get("alpha", 1) == 1]
    page.tap(kind("Button", title="Create"), done=tip_shown)
    wait(lambda: page.drawn_as(tip_shown()[0]["image"], "status/user-available"))
    wait(lambda: page.drawn_as("Album01.png", "status/dialog-warning"))
    page.settle()
    page.shot("new-album-tip")

    step = "the album Trip created, the chooser lists it"
    type_into(kind("TextField", placeholder="Album name"), "Trip")
    page.tap(kind("Button", title="Create"),
             done=lambda: page.has(lambda v: v.get("kind") == "TableViewCell" and "Trip" in texts(v)))
    if log_of("p826", "websrv")[-1].get("error"):
        raise AssertionError(f"creation refused: {log_of('p826', 'websrv')[-1]}")

    step = "Trip chosen, the upload screen shows it"
    page.tap(lambda v: v.get("kind") == "TableViewCell" and "Trip" in texts(v),
             done=lambda: page.has(kind("Label", text="Upload pictures"))
             and page.has(kind("Label", text="Trip")))

    step = "Upload sends the three pictures, the screen closes"
    page.tap(kind("Button", title="Upload"), done=lambda: len(log_of("p827", "websrv")) >= 1)
    wait(lambda: len(log_of("p827", "websrv")) == 3 and not page.has(kind("Label", text="Upload pictures")))
    sent = log_of("p827", "websrv")
    covers = [dict(zip(e["parts"], e["partValues"])).get("coverPic") for e in sent]
    if covers != ["0", "0", "1"] or any(e["error"] for e in sent):
        raise AssertionError(f"photo uploads: {sent}")

    step = "one clip chosen on the recorded-video page"
    tap_segment(page, "Recordings", lambda: len(tiles(VIDEO_TABLE)) == 1)
    if not page.has(kind_text("Label", "Select all")):
        edit = wait(lambda: page.find(lambda v: v.get("kind") == "Button"
                                      and v.get("backgroundImage") == "rightsetting_normal.png"))[0]
        page.tap(by_id(edit["id"]), done=lambda: page.has(kind_text("Label", "Select all")))
    t = tiles(VIDEO_TABLE)[0]
    page.tap(by_id(t["id"]), done=lambda: chosen(tiles(VIDEO_TABLE)[0]))

    step = "More, then Upload opens the video upload"

    def label_at(text):
        """Window frames of the shown labels with that text."""
        return [f for _, f, _ in placed(page.window(), kind_text("Label", text))]
    folded = wait(lambda: label_at("Merge"))[0]
    press("More", lambda: label_at("Merge") and label_at("Merge")[0][1] != folded[1])
    merge_y = label_at("Merge")[0][1]
    upload = wait(lambda: [v for v, f, _ in placed(page.window(), kind_text("Label", "Upload"))
                           if abs(f[1] - merge_y) < 1])[0]
    page.tap(wait(lambda: over(page, by_id(upload["id"]))),
             done=lambda: page.has(kind("Label", text="Video upload")))
    wait(lambda: page.has(kind("Label", text="Shanghai Park Road")))
    page.settle()
    assert not cut_texts(page), f"cut texts: {cut_texts(page)}"
    # Beside the clip's name, its picture (the album's thumbnail of it), drawn by the page.
    thumb = wait(lambda: page.find(lambda v: v.get("kind") == "PictureView" and v.get("picture")
                                   and v.get("frame") == [5, 300, 100, 100]))[0]
    wait(lambda: picture_shown(page, thumb["id"]))

    step = "Upload sends the clip: Uploaded successfully"
    type_into(kind("TextField", placeholder="Title"), "Sea")
    page.tap(kind("Button", title="Upload"),
             done=lambda: any(a.get("message") == "Uploaded successfully" for a in page.tree().get("alerts") or []))
    page.alert("OK")
    wait(lambda: not page.has(kind("Label", text="Video upload")))

    step = "cloudsrv stored the clip's bytes, websrv put it on the square"
    with open(clip, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    wait(lambda: [e for e in log_of("upload", "cloudsrv") if e.get("sha256") == digest and not e["error"]])
    square = log_of("v940", "websrv")
    if not square or square[-1]["error"] or dict(zip(square[-1]["parts"], square[-1]["partValues"])).get(
            "po.title") != "Sea":
        raise AssertionError(f"square registration: {square}")
    print(f"browser uploads: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser uploads failed at step '{step}': {e!r}")
    try:
        print(page.dump())
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
