"""Drives the accessory control screen through the control page in headless Chromium.

usage: browser_smart.py PAGE_URL PROFILE_DIR socket|bulb|camera DEVEMU_CONTROL_PORT_FILE
On the socket: the mains switch's off and on reach the device's store; a
quarter turn of its dial previews 00:07:30, starts a countdown that the page
shows running down and that the device keeps; off cancels it there; the
page buttons lead to page 4, whose capture (after its tips) shows the
accessory's picture, which the wheel zooms and "Save" keeps as a thumbnail.
On the camera socket (its authority refused: five pages stay): page 5 plays the
live picture (the video view's picture refreshes) and a snapshot enters the
strip.
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import math
import os
import re
import sys

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import (Page, chromium, covering, cut_texts, devemu_command, endpoint, last_act,  # noqa: E402
                      mark_contrast, repeat, touch_after, unknown_pictures, views)

url, profile, kind, control_file = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
token, base = endpoint(url)
W = 320


def find(node, pred):
    if pred(node):
        return node
    for c in node.get("children", []):
        hit = find(c, pred)
        if hit:
            return hit
    return None


def tags(node, out):
    if "tag" in node:
        out.append(node["tag"])
    for c in node.get("children", []):
        tags(c, out)
    return out


def devemu(line):
    """One control line to the emulated accessory; its answer."""
    return devemu_command(control_file, line)


def stored(name):
    return json.loads(devemu("config get " + name))


def shot(name):
    """A screenshot for a person to look at, when SHOT_DIR names a folder."""
    folder = os.environ.get("SHOT_DIR")
    if folder:
        driver.save_screenshot(os.path.join(folder, f"smart-{name}.png"))


def pager():
    t = tree()
    return find(t["window"], lambda n: n.get("kind") == "ScrollView" and n.get("tag") == 10), t


driver = chromium(profile, 500, 900)
# One screenshot folder per kind: the socket's and the bulb socket's runs keep theirs.
page = Page(driver, url, scenario="smart-browser_smart-" + kind)
tree = page.tree


def wait(cond, timeout=None):
    """page.wait, where a view of the tree not there yet (None) counts as not yet."""
    def met():
        try:
            return cond()
        except TypeError:
            return False
    return page.wait(met, timeout)


step = "start"
try:
    step = "the panel shows, the state read answered"
    driver.get(url)
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, "[data-kind=ScrollView]"))
    wait(lambda: pager()[0] is not None and not pager()[1].get("hud"))
    scroll, t = pager()
    pages = max(int(c["frame"][0] // W) for c in scroll["children"]) + 1
    dials = len(driver.find_elements(By.CSS_SELECTOR, "[data-kind=Dial]"))
    all_tags = tags(scroll, [])
    if kind in ("socket", "camera"):
        step = "five pages, three dials"
        assert pages == 5, pages
        assert dials == 3, dials
        assert all(all_tags.count(t) == 1 for t in (10000, 10001, 10002)), all_tags
    else:
        step = "two pages, two dials, no light dial"
        assert pages == 2, pages
        assert dials == 2, dials
        assert 10001 not in all_tags and all_tags.count(10000) == 1 and all_tags.count(10002) == 1, all_tags
    step = "the shown page's large dial draws a picture of what it works, not the glyph of an unknown picture"
    page.settle()
    assert not unknown_pictures(page, least=100), unknown_pictures(page, least=100)

    def drag(points):
        """One finger's path in screen points, as a person drags the mouse."""
        box = driver.execute_script(
            "const r = document.getElementById('screen').getBoundingClientRect(); return [r.left, r.top];")
        chain = ActionChains(driver, duration=20)
        pointer = chain.w3c_actions.pointer_action
        x0, y0 = points[0]
        pointer.move_to_location(int(round(box[0] + x0)), int(round(box[1] + y0)))
        pointer.pointer_down()
        for x, y in points[1:]:
            pointer.move_to_location(int(round(box[0] + x)), int(round(box[1] + y)))
        pointer.pointer_up()
        chain.perform()

    def offset():
        return pager()[0].get("bounds", [0, 0])[0]

    top = 20 if kind != "bulb" else 0  # the pager's top in the window

    def node(pred):
        """The first view of the application's tree (hidden ones too) that pred accepts."""
        return find(tree()["window"], pred)

    def jump_button(tag):
        return lambda v: v.get("kind") == "Button" and v.get("tag") == tag and v["frame"][2] == 55

    def next_page(k):
        """The right-hand page button of page k (tags 1, 3, 5, 7): the panel rests on page k + 1."""
        page.tap(jump_button(2 * k - 1), done=lambda: offset() == k * W)

    if kind == "camera":
        step = "the page buttons lead to the camera page"
        for k in (1, 2, 3, 4):
            next_page(k)
        step = "the camera page's picture before its video plays stands out from the page's white"
        page.settle()
        holder = page.view(lambda v: v.get("kind") == "ImageView" and v.get("image") == "lastczkz.png")
        assert mark_contrast(page, holder["id"]) >= 2.5, mark_contrast(page, holder["id"])
        step = "play: after a second the live picture shows and refreshes"
        play = page.view(lambda v: v.get("kind") == "Button" and v.get("image") == "video_bg.png")
        page.tap(lambda v: v.get("id") == play["id"],
                 done=lambda: node(lambda n: n.get("id") == play["id"]).get("hidden"))
        video = page.wait(lambda: node(lambda n: n.get("kind") == "VideoView" and n.get("picture")))
        page.wait(lambda: node(lambda n: n.get("id") == video["id"])["frames"] > video["frames"])
        step = "a snapshot enters the strip, not selected"

        def thumb():
            return node(lambda n: n.get("kind") == "ImageView" and "/CaptureImage/" in n.get("image", ""))
        page.tap(lambda v: v.get("kind") == "Button" and v.get("image") == "photo_focus.png", done=thumb)
        assert thumb()["image"].endswith(".jpg"), thumb()
        check = node(lambda n: n.get("kind") == "Button" and n["frame"][2] == 40 and
                     n.get("image") in ("check_normal.png", "check_selected.png"))
        assert check and check["image"] == "check_normal.png", check
        shot("camera-strip")
        step = "the camera page's settings button opens the settings list (no text cut), which closes again"
        right = page.view(lambda v: v.get("kind") == "Button" and v["frame"] == [W - 44, 0, 44, 44] and
                          not v.get("hidden"))
        page.tap(lambda v: v.get("id") == right["id"],
                 done=lambda: page.has(lambda v: v.get("kind") == "Label" and v.get("text") == "Settings"))
        shot("camera-settings")
        page.settle()
        assert not cut_texts(page), f"cut texts: {cut_texts(page)}"
        page.tap(lambda v: v.get("kind") == "Button" and v["frame"] == [0, 0, 80, 40] and not v.get("image"),
                 done=lambda: node(lambda n: n.get("id") == right["id"]) is not None and
                 not page.has(lambda v: v.get("kind") == "Label" and v.get("text") == "Settings"))
        print("browser_smart: all steps passed")
        sys.exit(0)

    def pager_view(n):
        return n.get("kind") == "ScrollView" and n.get("tag") == 10

    def turn(points, to):
        """Drags the pager, once it holds still where the page draws it, until it shows offset |to|."""
        def act():
            page.center(pager_view)
            drag(points)
        repeat(page, act, lambda: offset() == to)

    step = "a drag off the dial's handle turns the page"
    turn([(300, 300), (250, 300), (150, 302), (60, 305)], W)
    turn([(60, 300), (150, 300), (250, 302), (300, 305)], 0)
    if kind == "bulb":
        step = "the bulb panel ends at its second page"
        turn([(300, 300), (200, 300), (100, 300), (10, 300)], W)
        sent = [0]

        def past_end():
            page.center(pager_view)
            sent[0] = last_act(page)
            drag([(300, 300), (200, 300), (100, 300), (10, 300)])
        # The drag reached the application (the page sent its touches, answered) and the pager
        # stayed at its last page.
        repeat(page, past_end, lambda: touch_after(page, sent[0]))
        wait(lambda: page.center(pager_view) and offset() == W)
        assert offset() == W, offset()
        # Saved and checked: the neighbour's name ("Bulb socket") whole beside its arrow.
        page.settle()
        page.shot("bulb-second-page")
    else:
        def no_hud():
            return not tree().get("hud")

        def tap_mode(dx, done):
            """A person's tap on the page-1 mode button dx points right of the page's centre."""
            button = wait(lambda: covering(page, W / 2 + dx, top + 284 + 55, lambda v: v.get("kind") == "Button"))
            page.tap(button, done=done)

        step = "off, then on: the device's store follows"
        tap_mode(0, lambda: no_hud() and stored("OPPowerSocketGet")["Switch"] == 0)
        tap_mode(-100, lambda: no_hud() and stored("OPPowerSocketGet")["Switch"] == 1)
        # Saved for a person: "On" chosen, the ring shown on.
        page.settle()
        page.shot("mains-on")
        step = "the mode buttons and the dial's picture of the mains on stand out from the page's blue top"
        for dx in (-100, 0, 100):
            mode = covering(page, W / 2 + dx, top + 284 + 55, lambda v: v.get("kind") == "Button")
            assert mark_contrast(page, mode.view_id) >= 2.5, (dx, mark_contrast(page, mode.view_id))
        ring = page.view(lambda v: v.get("image") == "lastcz2x.png")
        assert mark_contrast(page, ring["id"]) >= 2.5, mark_contrast(page, ring["id"])

        step = "a quarter turn of the mains dial previews 00:07:30 and starts the countdown"
        # The dial's centre: the page's (W/2, L/2 - 100) with L = 568; its
        # touch area starts at (167, 74) of the 300-point dial.
        ox, oy = W / 2, top + 284 - 100
        path = [(ox - 150 + 167, oy - 150 + 74)]
        for deg in range(80, -1, -10):
            a = math.radians(deg)
            path.append((ox + 90 * math.cos(a), oy - 90 * math.sin(a)))

        def seconds_shown():
            """The countdown label's seconds, or None."""
            texts = driver.execute_script(
                "return Array.from(document.querySelectorAll('[data-kind=Label]')).map(e => e.textContent.trim());")
            for text in texts:
                m = re.fullmatch(r"(\d\d):(\d\d):(\d\d)", text)
                if m and text != "00:00:00":
                    return int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3])
            return None
        # The dial built afresh by the taps has been drawn (its handle placed).
        wait(lambda: seconds_shown() is None and
                   find(pager()[0], lambda n: n.get("tag") == 10000)["dot"][2] > 0)
        def dial_drag():
            page.center(lambda n: n.get("tag") == 10000)
            drag(path)
        repeat(page, dial_drag, lambda: seconds_shown() is not None and 440 <= seconds_shown() <= 450)
        assert offset() == 0, offset()  # the page stayed
        step = "the device keeps the countdown"
        wait(lambda: stored("PowerSocket.DelaySwitch") ==
                   {"Mode": 1, "Enable": 1, "PeriodOff": 450, "PeriodOn": 0})

        step = "the label counts down in the page"
        first = wait(lambda: seconds_shown())
        wait(lambda: seconds_shown() is not None and seconds_shown() < first)

        def dial_follows():
            """The dial turns back with the time left: 450 - (r mod 1800) / 5 degrees."""
            scroll = pager()[0]
            dial = find(scroll, lambda n: n.get("tag") == 10000)
            label = find(scroll, lambda n: n.get("kind") == "Label" and
                         re.fullmatch(r"00:0\d:\d\d", n.get("text", "")))
            h, m, sec = (int(x) for x in label["text"].split(":"))
            return abs(dial["angle"] - (450 - (h * 3600 + m * 60 + sec) % 1800 * 0.2)) < 0.01
        wait(lambda: dial_follows())

        step = "off cancels the countdown in the device"
        tap_mode(0, lambda: no_hud() and stored("OPPowerSocketGet")["Switch"] == 0 and
                 stored("PowerSocket.DelaySwitch")["Enable"] == 0)
        page.settle()
        page.shot("mains-off")

        step = "the page buttons lead to page 4"
        for k in (1, 2, 3):
            next_page(k)
        step = "the capture asks its tips, then the accessory's picture shows"

        def tips():
            return node(lambda n: n.get("kind") == "MZ_PRPB_AlertView")
        page.tap(lambda v: v.get("kind") == "Button" and v["frame"][2] == 100 and v["frame"][3] == 100,
                 done=tips)
        box = find(tips(), lambda n: n.get("kind") == "Button" and not n.get("title"))
        page.tap(lambda v: v.get("id") == box["id"],
                 done=lambda: node(lambda n: n.get("id") == box["id"]).get("selected"))

        def picture():
            return node(lambda n: n.get("tag") == 101 and n.get("image", "").endswith(".jpg"))
        page.tap(lambda v: v.get("kind") == "Button" and v.get("title") and v.get("id") in
                 [b["id"] for b in views(tips() or {}, lambda n: n.get("kind") == "Button")],
                 done=picture)
        assert "/CaptureImage/" in picture()["image"], picture()

        def viewer():
            return node(lambda n: n.get("kind") == "ScrollView" and "zoomScale" in n)
        assert not viewer().get("hidden"), viewer()
        step = "the wheel zooms the picture"
        driver.execute_script(
            "const s = document.getElementById('screen'), r = s.getBoundingClientRect();"
            "s.dispatchEvent(new WheelEvent('wheel', {deltaY: -100, clientX: r.left + 160, clientY: r.top + 284,"
            " bubbles: true, cancelable: true}));")
        page.wait(lambda: abs(viewer()["zoomScale"] - 1.25) < 1e-9)
        step = "Save keeps it as the first thumbnail"
        page.tap(lambda v: v.get("kind") == "Button" and v.get("title") == "Save",
                 done=lambda: viewer().get("hidden"))
        thumbs = [n for n in find(pager()[0], lambda n: n.get("kind") == "ScrollView" and
                                  n["frame"][0] == 3 * W).get("children", [])
                  if n.get("kind") == "ImageView"]
        assert [t["image"] for t in thumbs] == [picture()["image"]], thumbs
    print("browser_smart: all steps passed")
except Exception as e:  # report the step, then fail
    print(f"browser_smart: step failed: {step}: {e!r}", file=sys.stderr)
    try:
        scroll = pager()[0]
        print("dial:", {k: v for k, v in find(scroll, lambda n: n.get("tag") == 10000).items() if k != "children"},
              "labels:", [n.get("text") for n in scroll.get("children", []) if n.get("kind") == "Label"][-6:],
              file=sys.stderr)
    except Exception as e2:  # noqa: BLE001
        print("no tree:", repr(e2), file=sys.stderr)
    print(page.dump(), file=sys.stderr)
    sys.exit(1)
finally:
    driver.quit()
