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
import socket
import sys
import urllib.request

from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import chromium, endpoint, tree_of, views  # noqa: E402

url, profile, control_file = sys.argv[1:4]
token, base = endpoint(url)
PROMPT = "press_remotecontrol"  # the demonstration loads no language file: texts are their keys


def call(path, body):
    req = urllib.request.Request(base + path, data=json.dumps(body).encode(),
                                 headers={"X-Brindle-Token": token, "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode())


def devemu(line):
    """One control line to the emulated socket; its answer after "OK"."""
    with open(control_file) as f:
        port = int(f.read())
    with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
        c.sendall((line + "\n").encode())
        buf = b""
        while not buf.endswith(b"\n"):
            chunk = c.recv(4096)
            if not chunk:
                break
            buf += chunk
    answer = buf.decode().strip()
    if not answer.startswith("OK"):
        raise LookupError(answer)
    return answer[2:].strip()


def paired():
    """The socket's paired accessories: [[id, name], ...]."""
    listed = json.loads(devemu("acc remote list"))["Consumer.AddedAlarmDev"]["ConsumerAlarmDevList"]
    return [[a["DevID"], a["DevName"]] for a in listed]


def tree():
    return tree_of(base, token)


def find(pred):
    return views(tree().get("window") or {}, pred)


def hud():
    return tree().get("hud") or {}


def labelled(text):
    """The views whose label shows |text|."""
    return find(lambda v: v.get("kind") == "Label" and v.get("text") == text)


def cell_with(text, table_tag=None):
    """The table cell that shows |text| (in the table tagged |table_tag|)."""
    window = tree().get("window") or {}
    tables = views(window, lambda v: v.get("kind") == "TableView" and
                   (table_tag is None or v.get("tag") == table_tag))
    for t in tables[::-1]:
        for c in views(t, lambda v: v.get("kind") == "TableViewCell"):
            if views(c, lambda v: v.get("kind") == "Label" and v.get("text") == text):
                return c
    raise LookupError(f"no cell shows {text!r}")


def accessory_rows():
    table = find(lambda v: v.get("kind") == "TableView" and v.get("tag") == 101)
    if not table:
        return []
    cells = sorted(views(table[0], lambda v: v.get("kind") == "TableViewCell"), key=lambda c: c["frame"][1])
    return [[v.get("text") for v in views(c, lambda v: v.get("kind") == "Label")][0] for c in cells]


driver = chromium(profile, 500, 900)
wait = WebDriverWait(driver, 60, poll_frequency=0.1,
                     ignored_exceptions=(StaleElementReferenceException, NoSuchElementException, LookupError,
                                         IndexError, KeyError))
step = "start"


def click_view(pred):
    view = pred()
    el = driver.find_element(By.CSS_SELECTOR, f"[data-id='{view['id']}']")
    el.click()


try:
    step = "the socket's settings menu shows, its reads answered"
    driver.get(url)
    wait.until(lambda d: labelled("Func_Remote") and not hud() and not tree().get("alerts"))

    step = "the remote row opens the remote-control screen with the receiver on"
    click_view(lambda: cell_with("Func_Remote"))
    wait.until(lambda d: labelled("Q9 remote control switch") and not hud())
    assert find(lambda v: v.get("kind") == "Switch" and v.get("tag") == 201 and v.get("on")), "receiver on"
    assert accessory_rows() == [], accessory_rows()
    assert paired() == [], paired()

    step = "add shows the prompt until the socket answers, then the new remote control is listed"
    devemu("acc pair 100 3000")
    add = find(lambda v: v.get("kind") == "Button" and
               views(v, lambda w: w.get("kind") == "ImageView" and w.get("image") == "remote_add.png"))[0]
    click_view(lambda: add)
    wait.until(lambda d: hud().get("status") == PROMPT)
    wait.until(lambda d: not hud() and accessory_rows() == ["Remote 1"])
    assert paired() == [["1", "Remote 1"]], paired()

    step = "a tap on it and \"Porch\" in the rename alert rename it on the socket"
    click_view(lambda: cell_with("Remote 1", 101))
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-kind=Alert] input[data-role=alertField]"))
    field = driver.find_element(By.CSS_SELECTOR, "[data-kind=Alert] input[data-role=alertField]")
    field.send_keys("Porch")
    driver.find_element(By.CSS_SELECTOR, "[data-kind=Alert] button[data-index='1']").click()
    wait.until(lambda d: paired() == [["1", "Porch"]] and accessory_rows() == ["Porch"])

    step = "deleting its row removes it from the socket and the list"
    table = find(lambda v: v.get("kind") == "TableView" and v.get("tag") == 101)[0]
    call("/row", {"id": table["id"], "row": 0, "action": "delete"})
    wait.until(lambda d: paired() == [] and accessory_rows() == [] and not hud())
    print("browser_remote: all steps passed")
except Exception as e:  # report the step, then fail
    print(f"browser_remote: step failed: {step}: {e!r}", file=sys.stderr)
    sys.exit(1)
finally:
    driver.quit()
