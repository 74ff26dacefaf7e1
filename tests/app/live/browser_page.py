"""What a person sees on the control page, in make run's demonstration (cloud login, the emulated
device streaming its 640x360 test picture): the device row's buttons are drawn with their pictures
and titles and a click where one is drawn reaches it; the live view shows a moving picture (40
screenshots over 8 s: at least 36 show the picture, and screenshots 1 s apart differ); after two
snapshots and a recording the album's tiles show their pictures, and the movie player shows the
recording at its own aspect ratio. page_kit checks every screen reached (no file name or host path
as text, no button drawn without a picture or a title) and saves its screenshot.

usage: browser_page.py PAGE_URL PROFILE_DIR RUN_DIR
Exits 0 when every step passed; prints the failing step otherwise.
"""
import os
import plistlib
import subprocess
import sys
import time

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import (Page, chromium, content_box, differ, element_png, kind_text,  # noqa: E402
                      log_in_by_typing, over, placed, png_rgb, share_of, tap_segment, texts)

# A script prefix: the page's image of the video view whose id is the first argument, as |i|.
FIND_VIDEO_IMG = "const i = document.querySelector(\"#screen [data-id='\" + arguments[0] + \"'] img[data-role=video]\");"

url, profile, run_dir = sys.argv[1:4]
docs = os.path.join(run_dir, "sandbox", "Documents")


def path_list(name):
    path = os.path.join(docs, name)
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return plistlib.load(f)


def rgb(hex_colour):
    """(r, g, b) of the dump's "#rrggbbaa" (black when absent)."""
    if not hex_colour:
        return (0, 0, 0)
    return tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


driver = chromium(profile, 500, 900)  # the whole screen in view
page = Page(driver, url)
wait = page.wait
step = "start"
started = time.monotonic()
try:
    step = "the cloud login opens the account's device list"
    log_in_by_typing(page, url, "demo", "demo1234")

    def row(v):
        return v.get("kind") == "TableViewCell" and any("Demo camera" in t for t in texts(v))
    wait(lambda: page.has(row))

    step = "every button of the device row is drawn with its picture, its caption under it, where the application has it"
    def row_buttons():
        return [b for b in page.find(lambda v: v.get("kind") == "MZDeviceListButton")]
    buttons = wait(lambda: len(row_buttons()) >= 4 and row_buttons())
    page.settle()
    screen = driver.find_element(By.ID, "screen").rect
    for caption in ("Share", "Alarm", "Cloud", "Public"):
        wait(lambda: [e for e in driver.find_elements(By.CSS_SELECTOR, "#screen [data-kind=Label]")
                      if e.is_displayed() and e.text == caption])
    drawn = {}
    for b in buttons:
        pred = (lambda i: lambda v: v.get("id") == i)(b["id"])
        _, frame, _ = page._steady(pred, 0)
        el = driver.find_element(By.CSS_SELECTOR, f"#screen [data-id='{b['id']}']")
        imgs = [i for i in el.find_elements(By.CSS_SELECTOR, ":scope > img") if i.is_displayed()]
        assert imgs and all(driver.execute_script("return arguments[0].complete && arguments[0].naturalWidth", i)
                            for i in imgs), b
        # What is drawn of it lies inside its frame, so a click on it reaches it.
        for part in imgs + el.find_elements(By.CSS_SELECTOR, ":scope > .t > span"):
            r = part.rect
            x, y = r["x"] - screen["x"], r["y"] - screen["y"]
            assert (frame[0] - 1 <= x and x + r["width"] <= frame[0] + frame[2] + 1
                    and frame[1] - 1 <= y and y + r["height"] <= frame[1] + frame[3] + 1), (b, r, frame)
        drawn[b["id"]] = imgs[0].rect
    step = "a click on the picture of the button over the Alarm caption reaches that button"
    label = [e for e in driver.find_elements(By.CSS_SELECTOR, "#screen [data-kind=Label]")
             if e.is_displayed() and e.text == "Alarm"][0].rect
    alarm = min(buttons, key=lambda b: abs(drawn[b["id"]]["x"] + drawn[b["id"]]["width"] / 2
                                           - label["x"] - label["width"] / 2))
    r = drawn[alarm["id"]]
    before = max([a["n"] for a in page.acts()] or [0])
    page.press([(r["x"] - screen["x"] + r["width"] / 2, r["y"] - screen["y"] + r["height"] / 2)])
    got = wait(lambda: page._touch_after(before))
    assert alarm["id"] in (got[0]["answer"].get("hit"), got[1]["answer"].get("hit")), got
    # Back to the device list from what the button opened.
    for _ in range(3):
        if page.has(row) and page.has(lambda v: v.get("kind") == "MZDeviceListButton"):
            break
        alerts = page.tree().get("alerts") or []
        if alerts:  # the demonstration has no alarm centre to ask
            page.alert("OK" if "OK" in [b.get("title") for b in alerts[-1].get("buttons", [])]
                       else alerts[-1]["buttons"][0]["title"])
            continue
        back = over(page, lambda v: v.get("kind") in ("Button", "ImageView")
                    and "back" in (v.get("image", "") + v.get("backgroundImage", "")).lower())
        page.tap(back, done=lambda: page.has(row))
    wait(lambda: page.has(row) and page.has(lambda v: v.get("kind") == "MZDeviceListButton"))

    step = "the device row opens the live view, whose picture moves"
    def video(v):
        return v.get("kind") == "VideoView" and not v.get("hidden")
    # Tap to first picture, as the page sees it: from the last release of the mouse to the first
    # frame the page paints with a video picture (a figure printed, not checked).
    driver.execute_script("""
      window.tapAt = null; window.firstPicture = null;
      window.addEventListener("mouseup", () => { if (window.firstPicture === null) window.tapAt = performance.now(); },
                              true);
      (function look() {
        const i = [...document.querySelectorAll("#screen img[data-role=video]")]
          .find(i => i.naturalWidth > 0 && i.offsetParent && i.style.visibility !== "hidden");
        if (i && window.tapAt !== null) { window.firstPicture = performance.now(); return; }
        requestAnimationFrame(look);
      })();""")
    # The endpoint ends a video view's stream once it finds the view hidden, and the page may never
    # see the hide (the view shown again before the page's next read of the tree): a stream that
    # ends while its view is shown must be opened again. Here the page's first stream of the view
    # ends, as the endpoint would end it, a second after its first bytes.
    driver.execute_script("""
      const realFetch = window.fetch;
      window.streamsCut = 0;
      window.fetch = async (url, options) => {
        const r = await realFetch(url, options);
        if (!String(url).includes(".mjpg") || window.streamsCut > 0 || !r.body) return r;
        window.streamsCut++;
        const reader = r.body.getReader();
        let since = null;
        const body = new ReadableStream({async pull(c) {
          const {done, value} = await reader.read();
          if (since === null) since = performance.now();
          if (done || performance.now() - since > 1000) {
            reader.cancel(); c.close(); window.streamCut = true; return;
          }
          c.enqueue(value);
        }});
        return new Response(body, {status: r.status, headers: r.headers});
      };""")
    page.tap(row, done=lambda: page.has(video))
    wait(lambda: page.view(video).get("frames", 0) > 5)
    first = wait(lambda: driver.execute_script(
        "return window.firstPicture !== null && window.firstPicture - window.tapAt"))
    print(f"browser page: tap to first picture {first / 1000:.2f} s")
    page.settle()
    view = page.view(video)
    background = rgb(view.get("bg"))
    def drawn():
        """How many pictures the page has put in the view's image so far."""
        return driver.execute_script(FIND_VIDEO_IMG + "return i ? Number(i.dataset.frames || 0) : 0;", view["id"])
    # (call, return, PNG, the view's count of pictures read after the return, time of that read,
    #  the page's count of pictures drawn before the call, and after the return)
    shots = []
    begun = time.monotonic()
    for i in range(40):
        due = begun + i * 0.2
        time.sleep(max(0, due - time.monotonic()))  # sampling times, not a wait for work
        before = drawn()
        start = time.monotonic() - begun
        data = element_png(page, view["id"])
        end = time.monotonic() - begun
        after = drawn()
        frames = page.view(lambda v: v.get("id") == view["id"]).get("frames", 0)
        shots.append((start, end, data, frames, time.monotonic() - begun, before, after))
    pictures = [png_rgb(s[2])[2] for s in shots]
    showing = [share_of(p, background) < 0.5 for p in pictures]
    assert sum(showing) >= 36, f"{sum(showing)} of 40 screenshots show the picture"
    # The cut comes a second after the stream's first bytes (how many pictures that is depends on the
    # machine's load), and the page opens the stream again at once.
    def opened():
        return driver.execute_script(FIND_VIDEO_IMG + "return [window.streamsCut, window.streamCut === true, "
                                     "i ? Number(i.dataset.opened || 0) : 0];", view["id"])
    # (seen on a time-out: [streams wrapped, the cut came, times the view's stream was opened])
    wait(lambda: opened()[1] and opened()[2] >= 2, seen=opened)
    assert opened()[0] == 1, f"more than the first stream was cut: {opened()}"
    # A screenshot is taken somewhere between its call and its return (a
    # loaded machine can take a second for one): two are 1 s apart when the
    # later call began at least 0.9 s after the earlier returned.
    apart = [(i, j) for i in range(len(shots)) for j in range(i + 1, len(shots))
             if 0.9 <= shots[j][0] - shots[i][1] <= 1.5]
    assert apart, f"no two screenshots 1 s apart: {[(round(s[0], 2), round(s[1], 2)) for s in shots]}"
    # The page must have moved on between two screenshots where the
    # application's own picture did and the page drew one of the newer
    # pictures after the earlier screenshot returned and before the later one
    # began. (On a loaded machine the application's picture can itself stand
    # still for a second, the decoder's queue run dry; and a screenshot can
    # take a second or more, so that the times of the application's pictures
    # alone do not tell what the page had drawn by then.) A page that stops
    # drawing while the application's picture moves has no such pair.
    def moved(i, j):
        return shots[j][3] > shots[i][3] and shots[j][5] > shots[i][6]
    due = [(i, j) for i, j in apart if moved(i, j)]
    still = max((shots[j][4] - shots[i][4] for i in range(len(shots)) for j in range(i + 1, len(shots))
                 if shots[j][3] == shots[i][3]), default=0)
    print(f"browser page: the application's picture stood still for up to {still:.1f} s between screenshots")
    assert due, ("no newer picture drawn by the page between screenshots 1 s apart while the application's moved "
                 f"(start, application's pictures, page's before, after): {[(round(s[0], 2), s[3], s[5], s[6]) for s in shots]}")
    same = [(i, j, shots[i][3], shots[j][3], shots[i][6], shots[j][5]) for i, j in due[::5]
            if not differ(pictures[i], pictures[j])]
    assert not same, f"screenshots 1 s apart were the same though the application's picture moved: {same}"

    step = "two snapshots and a recording"
    def button(image):
        return lambda v: v.get("kind") == "Button" and v.get("image") == image

    def box(selected):
        name = "MZ_Login_Selected.png" if selected else "MZ_Login_Unselected.png"
        return lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == name

    def ok(v):
        return v.get("kind") == "Button" and v.get("title") == "OK" and v.get("bg") == "#fb7b7eff"

    page.tap(button("new_monitor_cap_normal.png"), done=lambda: page.has(ok) or len(path_list("picture.plist")) == 1)
    if page.has(ok):
        page.tap(box(False), done=lambda: page.has(box(True)))
        page.tap(ok, done=lambda: not page.has(ok))
    wait(lambda: len(path_list("picture.plist")) == 1)
    page.tap(button("new_monitor_cap_normal.png"), done=lambda: len(path_list("picture.plist")) == 2)
    record = page.view(button("new_record_normal.png"))["id"]

    def title():
        return page.view(lambda v: v.get("id") == record).get("title")
    def seconds():
        """The recording's seconds so far as its button shows them (-1 while it shows none)."""
        t = title() or ""
        return int(t[:-1]) if t.endswith("'") and t[:-1].isdigit() else -1
    page.tap(lambda v: v.get("id") == record, done=lambda: 0 <= seconds() <= 3)
    # At least 3 s recorded (a loaded machine's tree reads can miss the title's "3'").
    wait(lambda: seconds() >= 3)
    page.tap(lambda v: v.get("id") == record, done=lambda: len(path_list("moive.plist")) == 1)
    movie = path_list("moive.plist")[0]
    size = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height", "-of", "csv=p=0", movie], capture_output=True, text=True).stdout
    clip_w, clip_h = (int(x) for x in size.strip().split(","))

    step = "back on the device list, the album's tiles show their pictures"
    back = over(page, lambda v: v.get("kind") == "Button" and "back" in (v.get("image", "")
                                                                         + v.get("backgroundImage", "")).lower())
    page.tap(back, done=lambda: not page.has(video))
    page.tap(page.wait(lambda: over(page, kind_text("Label", "Media"))),
             done=lambda: page.has(lambda v: v.get("kind") == "SegmentedControl"))

    def tiles():
        """The album tiles on screen with their pictures."""
        return [t for t, f, _ in placed(page.window(), lambda v: v.get("kind") == "GridImageView")
                if t.get("picture") and 0 <= f[0] + f[2] / 2 < 320 and 0 <= f[1] + f[3] / 2 < 568]

    def tile_shows(t):
        el = driver.find_element(By.CSS_SELECTOR, f"#screen [data-id='{t['id']}']")
        imgs = el.find_elements(By.CSS_SELECTOR, ":scope > img[data-role=picture]")
        if not imgs or not driver.execute_script("return arguments[0].complete && arguments[0].naturalWidth",
                                                 imgs[0]):
            return False
        _, _, rows = png_rgb(el.screenshot_as_png)
        return share_of(rows, rows[len(rows) // 2][len(rows[0]) // 2], 8) < 0.9  # not one flat colour
    wait(lambda: len(tiles()) >= 2 and all(tile_shows(t) for t in tiles()))
    photos = {t["id"] for t in tiles()}
    tap_segment(page, "Recordings", lambda: any(t["id"] not in photos for t in tiles()))
    wait(lambda: tiles() and all(tile_shows(t) for t in tiles()))

    step = "the movie player shows the recording at the clip's aspect ratio"
    clip = [t for t in tiles() if t["id"] not in photos][0]["id"]
    page.tap(lambda v: v.get("id") == clip,
             done=lambda: any(v.get("contentMode") == "aspectFit" and v.get("picture") for v in page.find(video)))
    player = [v for v in page.find(video) if v.get("contentMode") == "aspectFit"][0]
    page.settle()
    wait(lambda: driver.execute_script(FIND_VIDEO_IMG + "return i && i.naturalWidth > 0", player["id"]))
    _, _, rows = png_rgb(element_png(page, player["id"]))
    shown = content_box(rows, rgb(player.get("bg")))
    assert shown, "the movie player shows nothing"
    ratio = (shown[2] - shown[0]) / (shown[3] - shown[1])
    assert abs(ratio / (clip_w / clip_h) - 1) <= 0.02, (shown, ratio, clip_w, clip_h)
    page.shot("movie-player")
    print(f"browser page: all steps passed in {time.monotonic() - started:.1f} s; {page.shots} screens saved")
except Exception as e:  # report the step, then fail
    print(f"browser page failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
