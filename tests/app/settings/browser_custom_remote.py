"""Drives make run's application (started on a sports camera's hotspot) through the control page in
headless Chromium: the sports screen's settings button, the menu's remote-control row, the custom
remote keys row; remote A's short press set to "Switch mode" and saved writes the device's
"System.KeySefDefine" once (only that Action changed); opened again and saved, nothing is written
and the screen closes.

usage: browser_custom_remote.py PAGE_URL PROFILE_DIR DEVEMU_LOG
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
NAME = "System.KeySefDefine"


def writes():
    """The configuration writes (1040) devemu logged, as parsed bodies."""
    out = []
    with open(devemu_log) as f:
        for line in f:
            rec = json.loads(line)
            if rec["msgId"] == 1040:
                out.append(rec["body"])
    return out


driver = chromium(profile)
page = Page(driver, url)
step = "start"
started = time.monotonic()
try:
    def shown(kind, text):
        return lambda: page.has(kind_text(kind, text))

    def keys_shown():
        return page.has(kind_text("Label", "Remote A, short press:"))

    step = "the sports camera screen opens the settings menu"
    driver.get(url)
    open_sports_settings(page)
    step = "the menu's remote-control row opens the remote-control screen"
    page.tap(kind_text("TableViewCell", "Remote control"), done=shown("TableViewCell", "Custom remote keys"))
    step = "the custom remote keys screen shows the device's assignments"
    page.tap(kind_text("TableViewCell", "Custom remote keys"), done=keys_shown)
    page.wait(shown("Button", "Burst shots"))  # read: remote A's short press is 3

    step = "remote A's short press set to Switch mode and saved: one write"
    page.tap(kind_text("Button", "Burst shots"), done=shown("TableViewCell", "Switch mode"))
    page.tap(kind_text("TableViewCell", "Switch mode"), done=shown("Button", "Switch mode"))
    page.tap(kind_text("Button", "Save"), done=lambda: not keys_shown())
    got = writes()
    assert len(got) == 1, got
    sent = got[0][NAME]
    assert sent[1][0]["Action"] == 4 and sent[1][0]["Keymode"] == 0, sent
    assert sent[0] == [{"Action": 1, "Keymode": 0}, {"Action": 2, "Keymode": 1}, {"Action": 0, "Keymode": 2}], sent

    step = "opened again and saved unchanged: no write, the screen closes"
    page.tap(kind_text("TableViewCell", "Custom remote keys"), done=keys_shown)
    page.wait(shown("Button", "Switch mode"))
    page.tap(kind_text("Button", "Save"), done=lambda: not keys_shown())
    assert len(writes()) == 1, writes()
    print(f"browser custom remote keys: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser custom remote keys failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
