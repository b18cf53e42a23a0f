#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The built program through the accessibility bus, as a screen reader meets
# it: started on an X display of its own (xvfb-run) inside a D-Bus session of
# its own (dbus-run-session, which starts at-spi-bus-launcher on demand), its
# tree read with pyatspi. The switch is found by its name and switched by its
# action, both ports then listen, the lamps read their state, the drawing-only
# copies are absent. Screenshots at scale 1 and 2 land in the build folder.
#   accessibility_test.py <program> <build folder>
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    return condition


try:
    import pyatspi
except ImportError:
    print("pyatspi is missing (python3-pyatspi)")
    sys.exit(SKIP)


def free_port_pair():
    for _ in range(50):
        with socket.socket() as a:
            a.bind(("127.0.0.1", 0))
            port = a.getsockname()[1]
            if port > 65000:
                continue
            try:
                with socket.socket() as b:
                    b.bind(("127.0.0.1", port + 1))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port pair")


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def wait(condition, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "VornelSubServer":
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def named(app, name):
    return [n for n in walk(app) if n.name == name]


def states(node):
    return set(node.getState().getStates())


def screenshot(title, path):
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                         capture_output=True, text=True).stdout.split()
    if not check(ids, "a window titled " + title):
        return
    time.sleep(0.5)
    subprocess.run(["import", "-window", ids[0], path], check=False)
    check(os.path.exists(path), "screenshot " + path)


class Program:
    def __init__(self, program, scale, port):
        self.dir = tempfile.mkdtemp(prefix="vss-a11y-")
        config = os.path.join(self.dir, "config", "VornelSubServer")
        os.makedirs(config)
        os.makedirs(os.path.join(self.dir, "data"))
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(config, "Preferences"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?><preferences><BonjourName>Black Box</BonjourName>'
                    "<RunAtStart>False</RunAtStart><BonjourPort>%d</BonjourPort></preferences>" % port)
        env = dict(os.environ)
        env.update({
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_RUNTIME_DIR": runtime,
            # No DNS-SD daemon: the program takes that path.
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(self.dir, "no-system-bus"),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_SCALE_FACTOR": str(scale),
            "QT_QPA_PLATFORM": "xcb",
        })
        # Standard error to a file: a pipe nobody reads would stop the
        # program once it is full.
        self.errors = open(os.path.join(self.dir, "stderr.txt"), "w+")
        self.process = subprocess.Popen([program], env=env, stderr=self.errors)

    def stderr(self):
        self.errors.flush()
        self.errors.seek(0)
        return self.errors.read()[-4000:]

    def end(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = -1
        return code

    def remove(self):
        self.errors.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def run(program, build, scale):
    port = free_port_pair()
    p = Program(program, scale, port)
    try:
        app = None
        # A loaded machine may take long to start a program on a new display.
        if not check(wait(lambda: application() is not None or p.process.poll() is not None, 90)
                     and application() is not None, "the program on the accessibility bus"):
            print("exit status: %s\n%s" % (p.process.poll(), p.stderr()), flush=True)
            return
        app = application()
        check(wait(lambda: named(app, "Listening")), "the switch named Listening")
        # The notice of the failed advertisement: answered, so the window shows whole.
        time.sleep(1.0)
        for ok in named(app, "OK"):
            if ok.getRole() == pyatspi.ROLE_PUSH_BUTTON:
                ok.queryAction().doAction(0)
        time.sleep(0.5)
        screenshot("Black Box", os.path.join(build, "server_window_scale%d.png" % scale))

        switch = named(app, "Listening")[0]
        role = switch.getRole()
        # A checkable button: Qt 6.4's bridge has no toggle-button role and
        # shows it as a push button that carries the checked state.
        check(role in (pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_PUSH_BUTTON), "the switch is a button: %s" % role)
        check(pyatspi.STATE_CHECKED not in states(switch), "the switch starts off")
        check(named(app, "Server: not listening"), "the server lamp reads not listening")
        check(named(app, "Activity: not listening"), "the activity lamp reads not listening")
        check(named(app, "Database: open"), "the database lamp reads open")

        action = switch.queryAction()
        check(action.nActions >= 1, "the switch has an action")
        action.doAction(0)
        check(wait(lambda: listening(port) and listening(port + 1)), "both ports listen after the action")
        check(wait(lambda: pyatspi.STATE_CHECKED in states(named(app, "Listening")[0])), "the switch reads checked")
        check(wait(lambda: named(app, "Server: listening")), "the server lamp reads listening")
        check(wait(lambda: named(app, "Activity: no clients")), "the activity lamp reads no clients")

        # Each engraved label once: its white copy is not in the tree; the
        # check box nobody can reach is not there either.
        check(len(named(app, "OFF")) == 1, "OFF once: %d" % len(named(app, "OFF")))
        check(len(named(app, "Database")) == 1, "Database once")
        check(not named(app, "Write debuglog"), "no Write debuglog box")
        for name in ("Add account", "Remove account"):
            buttons = [n for n in named(app, name) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]
            check(buttons, name + " is a push button")
        fields = [n.name for n in walk(app) if n.getRole() == pyatspi.ROLE_TEXT]
        check("Name" in fields and "Port" in fields, "the preference fields are named: %s" % fields)

        # The Preferences page and the Users page, chosen by their toolbar items.
        for page, shot in (("Preferences", "preferences"), ("Users", "users")):
            # The items mark the page that shows: checkable, so Qt shows them
            # as check boxes.
            items = [n for n in named(app, page) if n.getRole() in (pyatspi.ROLE_PUSH_BUTTON,
                                                                      pyatspi.ROLE_TOGGLE_BUTTON,
                                                                      pyatspi.ROLE_CHECK_BOX)]
            if check(items, "the toolbar item " + page):
                items[0].queryAction().doAction(0)
                time.sleep(0.7)
                check(pyatspi.STATE_CHECKED in states(items[0]), page + " marked as the page shown")
                screenshot("Black Box", os.path.join(build, "%s_page_scale%d.png" % (shot, scale)))
        counter = [n for n in walk(app) if n.name.endswith("account") or n.name.endswith("accounts")]
        check(counter, "the account counter reads its text")
    finally:
        code = p.end()
        if not check(code == 0, "the program quits with 0 at SIGTERM: %s" % code):
            print(p.stderr(), flush=True)
        p.remove()


def main():
    if len(sys.argv) != 3:
        print("usage: accessibility_test.py <program> <build folder>")
        return 2
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        print("needs an X display (xvfb-run) and xdotool")
        return SKIP
    for scale in (1, 2):
        print("scale %d" % scale, flush=True)
        run(sys.argv[1], sys.argv[2], scale)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
