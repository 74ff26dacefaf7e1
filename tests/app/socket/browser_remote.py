"""Pairs, renames and deletes a remote control of the socket through the control page in headless Chromium.

usage: browser_remote.py PAGE_URL PROFILE_DIR DEVEMU_CONTROL_FILE
The socket's settings menu shows; its remote row opens the remote-control
screen; the add button shows the prompt to press the remote control until
the accessory answers (devemu answers Ret 100 after 3 s) and the new
remote control is listed; a tap on it and "Porch" typed into the rename
alert rename it on the device; deleting its row removes it from the device
and the list. The accessory's table (devemu's control socket) is the oracle.
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import urllib.request

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, devemu_command, kind_text, tr, views  # noqa: E402

url, profile, control_file = sys.argv[1:4]
# The demonstration loads no language file: the texts shown are their keys.
PROMPT = tr("press_remotecontrol")
NAME = "Porch"


def devemu(line):
    """One control line to the emulated socket; its answer."""
    return devemu_command(control_file, line)


def paired():
    """The socket's paired accessories: [[id, name], ...]."""
    listed = json.loads(devemu("acc remote list"))["Consumer.AddedAlarmDev"]["ConsumerAlarmDevList"]
    return [[a["DevID"], a["DevName"]] for a in listed]


driver = chromium(profile, 500, 900)
page = Page(driver, url)


def hud():
    return page.tree().get("hud") or {}


def accessory_table(v):
    return v.get("kind") == "TableView" and v.get("tag") == 101


def accessories():
    """The texts of the listed accessories, top to bottom."""
    tables = page.find(accessory_table)
    if not tables:
        return []
    cells = sorted(views(tables[0], lambda v: v.get("kind") == "TableViewCell"), key=lambda c: c["frame"][1])
    return [views(c, lambda v: v.get("kind") == "Label")[0].get("text") for c in cells]


def accessory_cell(text):
    """A row of the accessory list showing |text| (not the pairing row that holds the list)."""
    plain = kind_text("TableViewCell", text)
    return lambda v: plain(v) and not views(v, lambda w: w.get("kind") == "TableView")


def add_button(v):
    return v.get("kind") == "Button" and views(v, lambda w: w.get("image") == "remote_add.png")


def rename_field():
    return driver.find_elements(By.CSS_SELECTOR, ".alert input[data-role=alertField]")


def type_name():
    """Types the name into the rename alert's field (again, if the page drew the alert anew)."""
    field = rename_field()[0]
    if field.get_attribute("value") != NAME:
        field.clear()
        field.send_keys(NAME)
    return field.get_attribute("value") == NAME


step = "start"
try:
    step = "the socket's settings menu shows, its reads answered"
    driver.get(url)
    page.wait(lambda: page.has(kind_text("TableViewCell", tr("Func_Remote"))) and not hud()
              and not page.tree().get("alerts"))

    step = "the remote row opens the remote-control screen with the receiver on and nothing paired"
    page.tap(kind_text("TableViewCell", tr("Func_Remote")),
             done=lambda: page.has(kind_text("Label", tr("Q9 remote control switch"))))
    # The list's answer and the receiver's settings come in either order, and
    # either one takes the prompt away: the switch turns on with the latter.
    page.wait(lambda: page.has(add_button) and not hud()
              and any(v.get("on") for v in page.find(lambda v: v.get("kind") == "Switch" and v.get("tag") == 201)))
    assert accessories() == [], accessories()
    assert paired() == [], paired()

    step = "add shows the prompt until the socket answers; then the new remote control is listed"
    devemu("acc pair 100 3000")
    page.tap(add_button, done=lambda: hud().get("status") == PROMPT or paired())
    page.wait(lambda: not hud() and accessories() == ["Remote 1"])
    assert paired() == [["1", "Remote 1"]], paired()

    step = "a tap on it and \"Porch\" typed into the rename alert rename it on the socket"
    page.tap(accessory_cell("Remote 1"), done=lambda: bool(rename_field()))
    page.wait(type_name)
    page.alert("OK")
    page.wait(lambda: paired() == [["1", NAME]] and accessories() == [NAME])

    step = "deleting its row removes it from the socket and from the list"
    table = page.view(accessory_table)
    page.wait(lambda: page.has(accessory_cell(NAME)))
    req = urllib.request.Request(page.base + "/row", data=json.dumps(
        {"id": table["id"], "row": 0, "action": "delete"}).encode(),
        headers={"X-Brindle-Token": page.token, "Content-Type": "application/json"})
    urllib.request.urlopen(req, timeout=10).read()
    page.wait(lambda: paired() == [] and accessories() == [] and not hud())
    print("browser_remote: all steps passed")
except Exception as e:  # report the step, then fail
    print(f"browser_remote: step failed: {step}: {e!r}", file=sys.stderr)
    print(page.dump(), file=sys.stderr)
    sys.exit(1)
finally:
    driver.quit()
