"""Adds and deletes a timed task of the socket's mains switch through the control page in headless Chromium.

usage: browser_tasks.py PAGE_URL PROFILE_DIR DEVEMU_LOG
The mains switch's task list shows; "add" opens the editor; the times 07:15 and 08:00 are typed into the picker,
one-time and Saturday chosen, and the task saved. The device's request log
must then hold one configuration write (1040) whose task array grew by that
task, and the list must show it; no row's picture is drawn over its times and
no text is cut. A long press on the new row and "Confirm"
delete it again. Exits 0 when every step passed; prints the failing step
otherwise.
"""
import json
import os
import sys
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, alike_pictures, chromium, cut_texts, endpoint, icons_over_texts  # noqa: E402

url, profile, devemu_log = sys.argv[1:4]
token, base = endpoint(url)
NAME = "PowerSocket.AutoSwitch"


def call(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, headers={"X-Brindle-Token": token,
                                                                   "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode())


def tree():
    return call("/tree")


def views(pred, root=None):
    found = []

    def walk(v):
        if pred(v):
            found.append(v)
        for c in v.get("children", []):
            walk(c)
    walk(root if root is not None else (tree().get("window") or {}))
    return found


def one(pred):
    found = views(pred)
    if not found:
        raise LookupError("no such view")
    return found[-1]


def writes():
    """The configuration writes devemu logged, in order."""
    out = []
    with open(devemu_log) as f:
        for line in f:
            rec = json.loads(line)
            if rec.get("msgId") == 1040:
                out.append(rec["body"])
    return out


def rows():
    """The task list's rows: the texts of each cell's labels."""
    table = one(lambda v: v.get("kind") == "TableView")
    cells = sorted((c for c in views(lambda v: v.get("kind") == "TableViewCell", table)), key=lambda c: c["frame"][1])
    return [[v.get("text") for v in views(lambda v: v.get("kind") == "Label", c)] for c in cells]


driver = chromium(profile, 500, 900)
page = Page(driver, url)
wait = page.wait
step = "start"


def by_id(view_id):
    return lambda v: v.get("id") == view_id


def no_hud():
    return not tree().get("hud")


try:
    step = "the mains switch's task list shows, its read answered, its rows' pictures beside their texts"
    driver.get(url)
    wait(lambda: views(lambda v: v.get("backgroundImage") == "add.png") and no_hud())
    before = rows()
    assert len(before) == 1, before  # the socket's one stored task
    page.settle()
    assert not icons_over_texts(page), icons_over_texts(page)
    assert not cut_texts(page), cut_texts(page)

    step = "add opens the editor, whose weekday buttons each show their day"
    page.tap(lambda v: v.get("backgroundImage") == "add.png", done=lambda: views(lambda v: v.get("tag") == 106))
    # Each weekday button shows its own day.
    page.settle()
    days = [one(lambda v, t=t: v.get("tag") == t and v.get("kind") == "Button")["id"] for t in range(101, 108)]
    assert not alike_pictures(page, days), alike_pictures(page, days)

    def pick(index, digits, shown):
        # The time buttons are the two bordered buttons of the panel, switch-on first.
        button = sorted(views(lambda w: w.get("kind") == "Button" and w.get("borderWidth") == 1),
                        key=lambda w: w["frame"][1])[index]["id"]
        page.tap(by_id(button), done=lambda: views(lambda v: v.get("kind") == "DatePicker"))
        page.tap(lambda v: v.get("kind") == "DatePicker")
        ActionChains(driver).send_keys(digits).perform()
        wait(lambda: one(lambda v: v.get("kind") == "DatePicker")["time"] == shown)
        overlay = one(lambda v: v.get("kind") == "MyDatePickerView")
        confirm = min((b for b in overlay["children"] if b.get("kind") == "Button"), key=lambda b: b["frame"][0])
        page.tap(by_id(confirm["id"]), done=lambda: not views(lambda v: v.get("kind") == "MyDatePickerView"))
        wait(lambda: views(lambda v: v.get("kind") == "Button" and v.get("title") == shown))

    step = "07:15 as the switch-on time"
    pick(0, "0715", "07:15")
    step = "08:00 as the switch-off time"
    pick(1, "0800", "08:00")

    step = "one-time, then Saturday on"
    choices = sorted(views(lambda v: v.get("kind") == "Button" and v.get("image") == "yuan.png"),
                     key=lambda b: b["frame"][0])
    once = choices[-1]["id"]
    page.tap(by_id(once), done=lambda: one(by_id(once)).get("selected"))
    page.tap(lambda v: v.get("tag") == 106, done=lambda: one(lambda v: v.get("tag") == 106).get("selected"))

    step = "save: the editor closes and the list shows the new task"
    page.tap(lambda v: v.get("kind") == "Button" and v["frame"][2] == 280,
             done=lambda: not views(lambda v: v.get("tag") == 106))
    wait(lambda: not views(lambda v: v.get("tag") == 106) and no_hud() and len(rows()) == 2)
    after = rows()
    assert any("7:15" in r and "8:00" in r for r in after), after
    page.settle()
    assert not icons_over_texts(page), icons_over_texts(page)

    step = "the device got one write whose array grew by the task"
    w = writes()
    assert len(w) == 1, w
    tasks = w[0][NAME]
    assert len(tasks) == len(before) + 1, tasks
    new = tasks[-1]
    assert {k: new[k] for k in ("TimeStart", "TimeStop", "DayStart", "DayStop")} == \
        {"TimeStart": 715, "TimeStop": 800, "DayStart": 160, "DayStop": 128}, new
    assert new["Enable"] is True, new

    step = "a long press on the new row and Confirm delete it"
    cells = sorted(views(lambda v: v.get("kind") == "TableViewCell"), key=lambda c: c["frame"][1])
    # The page has no long press of its own (a held click is a touch that began and ended), so the
    # endpoint delivers it, to the row the application has placed still.
    page.center(by_id(cells[-1]["id"]))
    call("/longpress", {"id": cells[-1]["id"]})
    wait(lambda: tree().get("alerts"))
    page.alert("Confirm")
    wait(lambda: no_hud() and len(rows()) == 1 and len(writes()) == 2)
    assert len(writes()[1][NAME]) == len(before), writes()[1]
    print("browser_tasks: all steps passed")
except Exception as e:  # report the step, then fail
    print(f"browser_tasks: step failed: {step}: {e!r}", file=sys.stderr)
    print(page.dump(), file=sys.stderr)
    sys.exit(1)
finally:
    driver.quit()
