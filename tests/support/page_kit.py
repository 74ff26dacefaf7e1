"""What the page tests share: the control page's address and token, and
headless Chromium opened on a profile folder of the test's own.

A script in tests/<folder>/ reaches it with
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__))
                                    .rsplit(os.sep + "tests" + os.sep, 1)[0], "tests", "support"))
"""
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def endpoint(url):
    """The page's token and its endpoint's base address (scheme://host:port)."""
    parts = urllib.parse.urlsplit(url)
    return urllib.parse.parse_qs(parts.query)["token"][0], f"{parts.scheme}://{parts.netloc}"


def chromium(profile, width=500, height=700):
    """Headless Chromium with its profile in |profile|, the window width x height."""
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-dev-shm-usage", f"--user-data-dir={profile}", f"--window-size={width},{height}"):
        opts.add_argument(a)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
