"""Drives make run's application (started on a sports camera's hotspot) through the control page in
headless Chromium: the settings menu's picture and encoding row (quality changed and saved: one
"Simplify.Encode" write with that quality) and the storage row (formatted after two confirmations: one "OPStorageManager" 1460 per partition).

usage: browser_settings_screens.py PAGE_URL PROFILE_DIR DEVEMU_LOG
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, kind_text, open_sports_settings  # noqa: E402

url, profile, devemu_log = sys.argv[1], sys.argv[2], sys.argv[3]


def logged(msg_id):
    """The requests of one id devemu logged, as parsed bodies."""
    out = []
    with open(devemu_log) as f:
        for line in f:
            rec = json.loads(line)
            if rec["msgId"] == msg_id:
                out.append(rec["body"])
    return out


def writes(name):
    return [b for b in logged(1040) if isinstance(b, dict) and b.get("Name") == name]


driver = chromium(profile)
page = Page(driver, url)
step = "start"
started = time.monotonic()
try:
    def shown(kind, text):
        return lambda: page.has(kind_text(kind, text))

    def no_hud():
        return not page.tree().get("hud")

    step = "the sports camera screen opens the settings menu"
    driver.get(url)
    open_sports_settings(page)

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
    for _ in range(2):
        page.alert("Continue")
    page.wait(lambda: "Formatted" in ((page.tree().get("hud") or {}).get("status") or ""))
    got = logged(1460)
    assert [(b["OPStorageManager"]["SerialNo"], b["OPStorageManager"]["PartNo"]) for b in got] == [(0, 0), (0, 1)], got
    assert all(b["OPStorageManager"]["Action"] == "Clear" for b in got), got
    print(f"browser settings screens: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser settings screens failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
