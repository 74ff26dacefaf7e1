"""Drives make run's application (started on a sports camera's hotspot) through the control page in
headless Chromium: the settings menu (its rows' icons distinct), its picture and encoding row
(quality changed and saved: one "Simplify.Encode" write with that quality), the storage row
(formatted after two confirmations: one "OPStorageManager" 1460 per partition), the password row (a
new password typed twice and saved: one "ModifyPassword" 1488 for admin; after a network change the
camera logs in again and the device lets the new password in; the camera functions' time is not
drawn over its row's description) and, from the camera functions, the hotspot screen (read in that
new session; "zvjp_spt_ab-" typed: the name alert shows and the field is back to "zvjp_spt_",
nothing written).

usage: browser_settings_screens.py PAGE_URL PROFILE_DIR DEVEMU_LOG
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import (Page, alike_pictures, chromium, kind_text, last_notice, notices_since,  # noqa: E402
                      open_sports_settings, texts_over_texts)

url, profile, devemu_log = sys.argv[1], sys.argv[2], sys.argv[3]
NEW_PASSWORD = "n3wPass"
HOTSPOT_PREFIX = "zvjp_spt_"


def logged(msg_id):
    """The requests of one id devemu logged, as parsed bodies."""
    out = []
    with open(devemu_log) as f:
        for line in f:
            rec = json.loads(line)
            if rec["msgId"] == msg_id:
                out.append(rec["body"])
    return out


def requests(msg_id):
    """The requests of one id devemu logged, whole (time, session, body...)."""
    with open(devemu_log) as f:
        return [r for r in map(json.loads, f) if r["msgId"] == msg_id]


def writes(name):
    return [b for b in logged(1040) if isinstance(b, dict) and b.get("Name") == name]


driver = chromium(profile)
page = Page(driver, url)
# The sports camera's device and hotspot names are data, though they look like bundle keys.
page.data_texts.update({"zvjp_mov_cam01", "zvjp_spt_cam1"})
step = "start"
started = time.monotonic()
try:
    def shown(kind, text):
        return lambda: page.has(kind_text(kind, text))

    def no_hud():
        return not page.tree().get("hud")

    step = "the sports camera screen opens the settings menu, its rows each with their own icon"
    driver.get(url)
    open_sports_settings(page)
    page.settle()
    icons = [v["id"] for v in page.find(lambda v: v.get("kind") == "ImageView"
                                        and v.get("image", "").startswith("img_icon"))]
    assert len(icons) == 7, icons
    assert not alike_pictures(page, icons), alike_pictures(page, icons)

    step = "picture and encoding: quality set to Better and saved, one encode write"
    page.tap(kind_text("TableViewCell", "Picture and encoding"), done=shown("Label", "Video quality"))
    page.wait(no_hud)
    page.tap(kind_text("Button", "Good"), done=shown("TableViewCell", "Better"))
    page.tap(kind_text("TableViewCell", "Better"), done=lambda: not shown("Button", "Good")())
    page.tap(kind_text("Button", "Save"), done=lambda: not shown("Label", "Video quality")())
    got = writes("Simplify.Encode")
    assert len(got) == 1, got
    assert got[0]["Simplify.Encode"][0]["MainFormat"]["Video"]["Quality"] == 5, got

    step = "storage: formatted after two confirmations, one request per partition"
    page.tap(kind_text("TableViewCell", "Storage"), done=shown("Label", "Total"))
    page.wait(no_hud)
    page.tap(kind_text("Button", "Format"), done=lambda: page.tree().get("alerts"))
    before = last_notice(page)
    for _ in range(2):
        page.alert("Continue")
    page.wait(lambda: notices_since(page, before))
    notices = [n["status"] for n in notices_since(page, before)]
    assert notices == ["Formatted"], notices
    got = logged(1460)
    assert [(b["OPStorageManager"]["SerialNo"], b["OPStorageManager"]["PartNo"]) for b in got] == [(0, 0), (0, 1)], got
    assert all(b["OPStorageManager"]["Action"] == "Clear" for b in got), got
    step = "password: old (empty), new and repeated typed, saved: one change for admin"
    def storage_bar(v):
        kids = v.get("children", [])
        return (any(k.get("kind") == "Label" and k.get("text") == "Storage" for k in kids)
                and any(k.get("image") == "black_back.png" for k in kids))
    bar = page.view(storage_bar)
    back = [c for c in bar["children"] if c.get("kind") == "Button"][0]
    page.tap(lambda v: v.get("id") == back["id"], done=lambda: not page.has(lambda v: v.get("id") == bar["id"]))
    page.tap(kind_text("TableViewCell", "Change password"), done=shown("Label", "Important notice"))
    for placeholder in ("New password", "New password again"):
        def field(v, p=placeholder):
            return v.get("kind") == "TextField" and v.get("placeholder") == p
        page.tap(field, done=lambda f=field: page.view(f).get("focused"))
        ActionChains(driver).send_keys(NEW_PASSWORD).perform()
        page.wait(lambda f=field: len(page.view(f).get("text", "")) == len(NEW_PASSWORD))
    assert NEW_PASSWORD not in json.dumps(page.tree()), "a password shown in the clear"
    page.tap(kind_text("Button", "Save"), done=lambda: not shown("Label", "Important notice")())
    changes = requests(1488)
    assert len(changes) == 1, changes
    change = changes[0]
    assert change["body"]["UserName"] == "admin" and change["body"]["EncryptType"] == "MD5", change
    assert change["body"]["NewPassWord"] == "***" and change["body"]["PassWord"] == "***", change

    step = "after a network change the camera logs in again: the device lets the new password in"
    net = urllib.request.Request(page.base + "/net", data=json.dumps({"bssid": "02:00:00:00:66:01"}).encode(),
                                 method="POST", headers={"X-Brindle-Token": page.token,
                                                         "Content-Type": "application/json"})
    urllib.request.urlopen(net, timeout=10).read()  # the application reconnects its devices
    page.tap(kind_text("TableViewCell", "Camera functions"), done=shown("Label", "Wi-Fi settings"))
    page.wait(lambda: [r for r in requests(1000) if r["time"] > change["time"]])
    page.wait(no_hud)
    # The camera's time (a wide text) beside its row's description, not over it; the settings menu's
    # rows each with their own icon.
    page.wait(lambda: page.has(lambda v: v.get("kind") == "Label" and v.get("text", "").startswith("20")))
    page.settle()
    assert not texts_over_texts(page), texts_over_texts(page)

    step = "hotspot: read in the new session, a hyphen in the name is refused"
    box = page.view(lambda v: v.get("kind") == "ScrollView" and kind_text(None, "Wi-Fi settings")(v))
    row = [c for c in box["children"] if kind_text(None, "Wi-Fi settings")(c)][0]
    to = urllib.request.Request(page.base + "/scrollto", data=json.dumps(
        {"id": box["id"], "x": 0, "y": max(0, row["frame"][1] - 60)}).encode(), method="POST",
        headers={"X-Brindle-Token": page.token, "Content-Type": "application/json"})
    urllib.request.urlopen(to, timeout=10).read()
    wifi = [c for c in row["children"] if c.get("kind") == "Button"][-1]
    page.tap(lambda v: v.get("id") == wifi["id"], done=shown("Label", "Connected"))
    reads = [r for r in requests(1042) if isinstance(r["body"], dict) and r["body"].get("Name") == "Frequent.Wifi"]
    assert len(reads) == 1 and reads[0]["session"] not in (0, change["session"]), reads

    def name(v):
        return v.get("kind") == "TextField" and v.get("tag") == 101
    page.tap(name, done=lambda: page.view(name).get("focused"))
    typed = page.view(name)["text"]
    assert typed.startswith(HOTSPOT_PREFIX), typed
    keys = ActionChains(driver)
    for _ in range(len(typed) - len(HOTSPOT_PREFIX)):
        keys.send_keys(Keys.BACKSPACE)
    keys.send_keys("ab-").perform()
    page.wait(lambda: [a for a in page.tree().get("alerts") or []
                       if a.get("message") == "The name may only contain letters, digits and underscores"])
    assert page.view(name)["text"] == HOTSPOT_PREFIX, page.view(name)
    page.alert("OK")
    assert not writes("Frequent.Wifi"), writes("Frequent.Wifi")
    print(f"browser settings screens: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser settings screens failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
