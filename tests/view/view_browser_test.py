"""rowprofile view's page in headless Chromium: each way of choosing a profile shows the profile
the command line prints for the same options, and the command line the page shows prints it.
Usage: view_browser_test.py [SCREENSHOT.png]"""
import os
import shutil
import sys
import unittest

from viewrun import DEMO, ViewServer, cli_csv, ramp16, run_shown_command, scratch, write_png16

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("view_browser_test: python3-selenium is not installed (scripts/setup.sh browser)")
    sys.exit(77)

CHROMEDRIVER = shutil.which("chromedriver")
CHROMIUM = shutil.which("chromium")
SCREENSHOT = sys.argv.pop(1) if len(sys.argv) > 1 else None


def parse_csv(text):
    lines = text.splitlines()
    return lines[0], [[float(v) for v in line.split(",")] for line in lines[1:]]


class ViewPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not CHROMEDRIVER or not CHROMIUM:
            raise unittest.SkipTest("chromium and chromium-driver are needed")
        cls.dir = scratch()
        d = cls.dir.name
        shutil.copy(DEMO, os.path.join(d, "demo.bmp"))
        write_png16(os.path.join(d, "deep.png"), 64, 48, ramp16)
        with open(os.path.join(d, "broken.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\nnot a picture")
        cls.server = ViewServer(["demo.bmp", "deep.png", "broken.png"], d)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                  "--window-size=1400,900", "--force-device-scale-factor=1"]:
            options.add_argument(a)
        cls.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        cls.driver.get(cls.server.address)
        cls.wait_for_profile(cls, 0)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        cls.dir.cleanup()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for_profile(self, before):
        """Waits until a profile after the `before`th is shown and none is on its way."""
        WebDriverWait(self.driver, 30, poll_frequency=0.02).until(
            lambda d: d.execute_script(
                "const v = window.rowprofileView;"
                "return v && v.profiles > arguments[0] && !v.busy;", before))

    def profiles(self):
        return self.js("return rowprofileView.profiles")

    def point(self, x, y):
        """The viewport point at the centre of picture pixel (x, y), from the picture's displayed
        size over its size in pixels."""
        r = self.js("const c = document.getElementById('picture'), r = c.getBoundingClientRect();"
                    "return [r.left, r.top, r.width / c.dataset.width, r.height / c.dataset.height]")
        return round(r[0] + (x + 0.5) * r[2]), round(r[1] + (y + 0.5) * r[3])

    def act(self, steps):
        """Runs pointer steps (and a held Shift) and waits for the profile they ask for."""
        before = self.profiles()
        steps()
        self.wait_for_profile(before)

    def click(self, x, y, shift=False):
        def steps():
            b = ActionBuilder(self.driver)
            if shift:
                b.key_action.key_down(Keys.SHIFT)
                b.pointer_action.pause(0)
            b.pointer_action.move_to_location(*self.point(x, y)).pointer_down().pointer_up()
            if shift:
                for _ in range(3):
                    b.key_action.pause(0)
                b.key_action.key_up(Keys.SHIFT)
            b.perform()
        self.act(steps)

    def drag(self, a, b):
        def steps():
            actions = ActionBuilder(self.driver)
            actions.pointer_action.move_to_location(*self.point(*a)).pointer_down()
            actions.pointer_action.move_to_location(*self.point((a[0] + b[0]) // 2,
                                                                (a[1] + b[1]) // 2))
            actions.pointer_action.move_to_location(*self.point(*b)).pointer_up()
            actions.perform()
        self.act(steps)

    def set_width(self, n):
        def steps():
            field = self.driver.find_element("id", "width")
            field.clear()
            field.send_keys(str(n) + Keys.TAB)
        self.act(steps)

    def assertShows(self, picture, options):
        """The page's profile is what `rowprofile --native OPTIONS PICTURE` prints."""
        expected = cli_csv(["--native"] + options + [picture], self.dir.name)
        shown = self.js("return document.getElementById('profile-csv').textContent")
        self.assertEqual(shown, expected)
        command = self.js("return document.getElementById('command-line').textContent")
        self.assertEqual(run_shown_command(command, self.dir.name), expected)
        heading, rows = parse_csv(expected)
        chart = self.js("return rowprofileView.chart")
        self.assertEqual(chart["index"], [r[0] for r in rows])
        self.assertEqual(chart["value"], [r[-1] for r in rows])
        if heading.startswith("index,x,y"):
            self.assertEqual(chart["x"], [r[1] for r in rows])
            self.assertEqual(chart["y"], [r[2] for r in rows])

    def test_choosing_profiles_on_the_demo_and_on_a_16_bit_picture(self):
        self.driver.find_element("id", "zoom-in").click()  # pixels two screen pixels wide
        self.click(31, 57)
        self.assertShows("demo.bmp", ["--row", "57"])
        self.click(150, 20, shift=True)
        self.assertShows("demo.bmp", ["--column", "150"])
        self.drag((10, 200), (290, 35))
        self.assertShows("demo.bmp", ["--line", "10,200,290,35"])
        self.set_width(5)
        self.assertShows("demo.bmp", ["--line", "10,200,290,35", "--width", "5"])
        # The stripes, marked on the chart, are those of --stripes.
        self.act(lambda: self.driver.find_element("id", "stripes").click())
        self.assertShows("demo.bmp", ["--line", "10,200,290,35", "--width", "5"])
        expected = cli_csv(["--native", "--line", "10,200,290,35", "--width", "5", "--stripes",
                            "demo.bmp"], self.dir.name)
        self.assertEqual(self.js("return document.getElementById('stripes-csv').textContent"),
                         expected)
        command = self.js("return document.getElementById('stripes-command-line').textContent")
        self.assertEqual(run_shown_command(command, self.dir.name), expected)
        marked = self.js("return rowprofileView.chart.stripes")
        self.assertEqual([(f["kind"], f["position"]) for f in marked],
                         [(r[0], float(r[2])) for r in
                          (line.split(",") for line in expected.splitlines()[1:])])
        self.assertGreater(len(marked), 3)
        if SCREENSHOT:
            self.driver.save_screenshot(SCREENSHOT)

        # A picture that cannot be read shows its error, and the others still work.
        Select(self.driver.find_element("id", "picture-list")).select_by_value("2")
        status = self.driver.find_element("id", "status")
        WebDriverWait(self.driver, 30).until(lambda d: status.get_attribute("class") == "error")
        self.assertIn("broken.png: PNG", status.text)

        Select(self.driver.find_element("id", "picture-list")).select_by_value("1")
        WebDriverWait(self.driver, 30).until(
            lambda d: d.execute_script("return rowprofileView.samples !== null"))
        self.click(40, 30)
        self.assertShows("deep.png", ["--row", "30", "--width", "5"])
        self.set_width(1)
        self.drag((63, 47), (0, 2))
        self.assertShows("deep.png", ["--line", "63,47,0,2"])
        self.click(7, 40, shift=True)
        self.assertShows("deep.png", ["--column", "7"])
        # Its levels, 1000 to about 1600 of 65535, are spread from black to white.
        levels = self.js("const c = document.getElementById('picture');"
                         "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                         "let lo = 255, hi = 0;"
                         "for (let k = 0; k < d.length; k += 4) {"
                         "  lo = Math.min(lo, d[k]); hi = Math.max(hi, d[k]); }"
                         "return [lo, hi];")
        self.assertLessEqual(levels[0], 10)
        self.assertGreaterEqual(levels[1], 245)


if __name__ == "__main__":
    unittest.main()
