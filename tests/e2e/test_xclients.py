"""Ordinary Xlib tools against the server: xlsfonts in its three forms,
xsetroot with a cursor from the cursor font, xlsclients finding a client by
its WM_COMMAND, and xkill closing the client that made a window (and with it
that window). A python-xlib client stays connected throughout, so the server
keeps its generation between the tool runs."""

import os
import shutil
import subprocess
import time
import unittest

from Xlib import X, display, error

from qzharness import ServerWithKeeper

TOOLS = ("xlsfonts", "xsetroot", "xlsclients", "xkill")


@unittest.skipUnless(all(shutil.which(t) for t in TOOLS), "one of %s is not installed" % ", ".join(TOOLS))
class XClients(ServerWithKeeper):

    server_name = "xclients"

    @classmethod
    def server_started(cls):
        cls.env = dict(os.environ, DISPLAY=":%d" % cls.server.number)

    @classmethod
    def open_keeper(cls):
        return display.Display(cls.env["DISPLAY"])

    def run_tool(self, *argv):
        done = subprocess.run(list(argv), capture_output=True, text=True, env=self.env, timeout=60)
        self.assertEqual(done.returncode, 0, "%s: %s" % (" ".join(argv), done.stderr))
        return done.stdout

    def test_xlsfonts_lists_the_same_names_in_every_form(self):
        names = self.run_tool("xlsfonts").split()
        self.assertIn("fixed", names)
        self.assertIn("-velmor-qzcor-medium-r-normal--13-120-75-75-p-70-iso8859-1", names)
        long_names = [line.split()[-1] for line in self.run_tool("xlsfonts", "-l").splitlines()[1:]]
        self.assertEqual(sorted(long_names), sorted(names))
        info = self.run_tool("xlsfonts", "-ll", "fixed")
        self.assertIn("name:  fixed", info)
        self.assertIn("FONT", info)

    def test_xsetroot_takes_a_cursor_from_the_cursor_font(self):
        self.run_tool("xsetroot", "-cursor_name", "left_ptr")
        self.keeper.sync()

    def test_xlsclients_and_xkill(self):
        victim = display.Display(self.env["DISPLAY"])
        w = victim.screen().root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
        w.change_property(victim.intern_atom("WM_COMMAND"), victim.intern_atom("STRING"), 8, b"qz-victim\0")
        w.map()
        victim.sync()
        self.assertIn("qz-victim", self.run_tool("xlsclients"))

        out = self.run_tool("xkill", "-id", str(w.id))
        self.assertIn("killing creator of resource", out)
        # The victim's connection is closed and its window is gone.
        deadline = time.time() + 10
        closed = False
        while not closed and time.time() < deadline:
            try:
                victim.get_input_focus()
                time.sleep(0.05)
            except (error.ConnectionClosedError, OSError):
                closed = True
        self.assertTrue(closed, "xkill left the victim connected")
        tree = self.keeper.screen().root.query_tree()
        self.assertNotIn(w.id, [c.id for c in tree.children])


if __name__ == "__main__":
    unittest.main()
