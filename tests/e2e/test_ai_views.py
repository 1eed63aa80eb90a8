"""The AI views and the relay with the real binary in office-local mode,
beside the stand-in local AI page: the AI window and the inline panel open,
resize, close and open again with the date message; requests from each view
reach the cloud page, and its answers come back to the view that asked, by
session."""
import unittest

from harness import (AI_TITLE, OFFICE_SERVER_ORIGIN, TOKEN, LocalAiPage, close_window, fragment_items,
                     office_local_folders, start_with_remote_cloud_page, wait_for, window_geometry,
                     window_id, window_viewable)

SCREEN_ID = "0123456789abcdef0123456789abcdef"

OPEN_WINDOW = """
location.hash = '#/day/%s';
return fixtureWaitFor(function () { return document.querySelector('#ai-popout'); })
  .then(function (button) { button.click(); });
"""
OPEN_PANEL = """
location.hash = '#/day/%s';
document.querySelector('#header-assistant').click();
"""
SEND = "PlenovarNativeAI.send(%s);"


def is_context(date):
    return lambda data: data.get("type") == "plenovar-ai-context" and data.get("date") == date


class AiViews(unittest.TestCase):
    def setUp(self):
        self.ai = LocalAiPage()
        self.addCleanup(self.ai.close)
        self.install, self.data = office_local_folders(self)
        self.app = start_with_remote_cloud_page(self, self.install, self.data, self.ai)

    def cloud_width(self):
        return self.ai.run("cloud", "return innerWidth;")

    def open_window(self, date):
        self.ai.run("cloud", OPEN_WINDOW % date)

    def open_panel(self, date):
        self.ai.run("cloud", OPEN_PANEL % date)

    def assert_new_view(self, href, date, embedded):
        self.assertTrue(href.startswith("http://127.0.0.1:8767/#date=%s&session=" % date), href)
        items = fragment_items(href)
        self.assertTrue(items["session"].isdigit(), href)
        self.assertEqual(items.get("embedded"), "1" if embedded else None, href)
        return items["session"]

    def test_ai_window_opens_hides_on_close_and_takes_a_new_date(self):
        self.open_window("2025-01-02")
        first = self.ai.wait_load("window")
        self.assert_new_view(first, "2025-01-02", embedded=False)
        window = wait_for(lambda: window_id(AI_TITLE), 30, "the AI window")
        self.assertEqual(window_geometry(window)[2:], (1060, 820))
        self.assertTrue(self.ai.run("window", "return typeof PlenovarNativeAI.send === 'function';"))

        # Closing only hides it; the program and the page go on.
        close_window(window)
        wait_for(lambda: not window_viewable(window), 20, "the AI window to hide")
        self.assertEqual(window_id(AI_TITLE), window)
        self.assertIsNone(self.app.poll())

        # Opening it again shows the same page and hands it the new date.
        self.open_window("2025-02-03")
        message = self.ai.wait_message("window", is_context("2025-02-03"), what="the date message")
        self.assertEqual(message["origin"], OFFICE_SERVER_ORIGIN)
        wait_for(lambda: window_viewable(window), 20, "the AI window to show again")
        self.assertEqual(self.ai.run("window", "return location.href;"), first)
        self.assertEqual(self.ai.loads("window"), [first])

    def test_inline_panel_opens_resizes_closes_and_opens_again_with_the_date(self):
        full = self.cloud_width()
        self.open_panel("2025-01-02")
        first = self.ai.wait_load("panel")
        self.assert_new_view(first, "2025-01-02", embedded=True)
        # The panel takes 480 pixels at the right edge; the cloud page the rest.
        self.ai.wait_value("panel", "return innerWidth;", 480)
        self.ai.wait_value("cloud", "return innerWidth;", full - 480)
        self.assertEqual(self.ai.run("panel", """
          return fixtureWaitFor(function () { return document.querySelector('#inline-close'); })
            .then(function () {
              return ['#inline-menu', '#inline-close', '#inline-resize'].every(function (s) {
                return document.querySelector(s) !== null;
              });
            });"""), True)

        # The width handle: one step to the left widens the panel by 32.
        self.ai.run("panel", """
          document.querySelector('#inline-resize')
            .dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowLeft', bubbles: true}));""")
        self.ai.wait_value("panel", "return innerWidth;", 512)
        self.ai.wait_value("cloud", "return innerWidth;", full - 512)

        # The panel's close button gives the whole window back to the cloud page.
        self.ai.run("panel", "document.querySelector('#inline-close').click();")
        self.ai.wait_value("cloud", "return innerWidth;", full)

        # Opened again: the same page, the new date, the width asked for.
        self.open_panel("2025-03-04")
        message = self.ai.wait_message("panel", is_context("2025-03-04"), what="the date message")
        self.assertEqual(message["origin"], OFFICE_SERVER_ORIGIN)
        self.ai.wait_value("cloud", "return innerWidth;", full - 512)
        self.ai.wait_value("panel", "return innerWidth;", 512)
        self.assertEqual(self.ai.loads("panel"), [first])

    def test_requests_reach_the_cloud_page_and_answers_go_back_by_session(self):
        self.open_window("2025-01-02")
        window_session = self.assert_new_view(self.ai.wait_load("window"), "2025-01-02", False)
        self.open_panel("2025-01-02")
        panel_session = self.assert_new_view(self.ai.wait_load("panel"), "2025-01-02", True)
        self.assertNotEqual(window_session, panel_session)

        # What the cloud page shows, asked from the AI window.
        self.ai.run("window", SEND % "{type: 'plenovar-ai-screen-request'}")
        screen = self.ai.wait_message("window", lambda d: d.get("type") == "plenovar-ai-screen")
        self.assertEqual(screen["origin"], OFFICE_SERVER_ORIGIN)
        self.assertEqual(screen["data"]["screen"]["screen"], "month")

        # A screen opened from the panel: the cloud page moves, the panel hears.
        self.ai.run("panel", SEND % ("{type: 'plenovar-ai-open-screen', id: '%s', view: 'day', "
                                     "arg: '2025-04-05'}" % SCREEN_ID))
        opened = self.ai.wait_message("panel", lambda d: d.get("type") == "plenovar-ai-screen-opened")
        self.assertEqual(opened["data"], {"type": "plenovar-ai-screen-opened", "id": SCREEN_ID,
                                          "opened": True})
        self.assertEqual(self.ai.run("cloud", "return location.hash;"), "#/day/2025-04-05")

        # A connection token, issued with the user's own key.
        self.ai.run("window", SEND % "{type: 'plenovar-ai-authorize', requestId: 'r-1'}")
        token = self.ai.wait_message("window", lambda d: d.get("type") == "plenovar-ai-token")
        self.assertEqual(token["data"], {"type": "plenovar-ai-token", "requestId": "r-1",
                                         "token": "fixture-ai-token"})
        issued = [r for r in self.install.frontend_requests() if r["path"] == "/ai-access/connection"]
        self.assertEqual([(r["method"], r["authorization"]) for r in issued], [("POST", "Bearer " + TOKEN)])

        # Each answer went only to the view that asked.
        self.assertEqual([d["type"] for d in self.ai.messages("window")],
                         ["plenovar-ai-screen", "plenovar-ai-token"])
        self.assertEqual([d["type"] for d in self.ai.messages("panel")], ["plenovar-ai-screen-opened"])

        # An answer for a session no view shows any more finds no view.
        reply = """
          return __PLENOVAR__.invoke('ai_reply', {session: '%s', data: {type: 'plenovar-ai-screen'}})
            .then(function () { return 'delivered'; }, function (error) { return String(error); });"""
        self.assertEqual(self.ai.run("cloud", reply % "1"), "AI画面は閉じています")
        self.assertEqual(self.ai.run("cloud", reply % window_session), "delivered")


if __name__ == "__main__":
    unittest.main()
