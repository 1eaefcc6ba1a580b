#!/usr/bin/env python3
"""A client of the accessibility bus, as a screen reader is one. It answers
commands read one per line from standard input, one line each on standard
output:

  tree PID     the accessible tree of the application with that process id,
               as one JSON object ({"nodes": [...]}, or {"error": ...} when
               the application is not on the bus yet)
  key KEYS...  presses each key (X keysym names, "ctrl+l" for chords) through
               the display's XTest extension; answers "ok"
  type TEXT    types TEXT the same way; answers "ok"
  heard        the notices announced since the last "heard" (name changes
               of notification objects), as a JSON list of texts
  listen       asks the registry for this client's events again; answers
               "ok"
  focus        the control that the last focus event named, as the screen
               reader follows the focus: {"seq": n, "role": ..., "name": ...},
               n counting the focus events so far (before the first event,
               the focused control looked up in the tree counts as one)
"""

import json
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "link", "menu", "menu item",
    "check menu item", "list item", "progress bar", "combo box", "entry", "page tab", "slider",
    "spin button", "text",
}


def safe(call, default=None):
    try:
        return call()
    except Exception:  # the object went away while it was read
        return default


def node_of(acc, depth, parent):
    text = None
    iface = safe(acc.queryText)
    if iface is not None:
        text = safe(lambda: iface.getText(0, -1))
    value = None
    viface = safe(acc.queryValue)
    if viface is not None:
        value = safe(lambda: [viface.currentValue, viface.minimumValue, viface.maximumValue])
    states = safe(lambda: acc.getState().getStates(), [])
    actions = []
    aiface = safe(acc.queryAction)
    if aiface is not None:
        actions = [safe(lambda i=i: aiface.getName(i), "") for i in range(safe(lambda: aiface.nActions, 0))]
    return {
        "role": safe(acc.getRoleName, ""),
        "name": safe(lambda: acc.name, "") or "",
        "description": safe(lambda: acc.description, "") or "",
        "text": text,
        "value": value,
        "states": [pyatspi.stateToString(s) for s in states],
        "actions": actions,
        "depth": depth,
        "parent": parent,
        "attributes": safe(lambda: dict(a.split(":", 1) for a in acc.getAttributes()), {}),
    }


def tree(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    app = None
    for i in range(safe(lambda: desktop.childCount, 0)):
        candidate = safe(lambda i=i: desktop.getChildAtIndex(i))
        if candidate is not None and safe(candidate.get_process_id) == pid:
            app = candidate
            break
    if app is None:
        return {"error": "the application is not on the accessibility bus"}
    safe(app.clear_cache)
    nodes = []

    def walk(acc, depth, parent):
        index = len(nodes)
        nodes.append(node_of(acc, depth, parent))
        for i in range(safe(lambda: acc.childCount, 0)):
            child = safe(lambda i=i: acc.getChildAtIndex(i))
            if child is not None and depth < 60:
                walk(child, depth + 1, index)

    walk(app, 0, -1)
    return {"nodes": nodes}


def xdotool(args):
    return subprocess.run(["xdotool"] + args, capture_output=True, text=True, timeout=30)


HEARD = []


def on_name_change(event):
    # The focused control renamed in place (Install becoming Stop) is said
    # as its new name.
    if FOCUSED and safe(lambda: event.source == FOCUSED[0], False):
        renamed = event.any_data if isinstance(event.any_data, str) else None
        FOCUS["name"] = renamed or safe(lambda: event.source.name, "") or ""
    # A notice is a notification object whose name changed: what a screen
    # reader reads out without the focus moving.
    try:
        if event.source.getRoleName() != "notification":
            return
        # The name as the reader fetches it; a notice cleared and set again
        # in one moment comes as two changes of which both read the new text.
        text = event.source.name
        if text and (not HEARD or HEARD[-1] != text):
            HEARD.append(text)
    except Exception:
        pass


FOCUS = {"seq": 0, "role": "", "name": ""}
FOCUSED = []


def on_focus(event):
    # What a screen reader says when the focus moves: the control that
    # gained it, its role and name read as the event arrives.
    if not event.detail1:
        return
    role = safe(event.source.getRoleName, "")
    if role in ("frame", "window", "application", ""):
        return
    FOCUSED[:] = [event.source]
    FOCUS["seq"] += 1
    FOCUS["role"] = role
    FOCUS["name"] = safe(lambda: event.source.name, "") or ""


LAST_RESYNC = [0.0]


def listen_again():
    for listener, event in LISTENERS:
        safe(lambda: pyatspi.Registry.deregisterEventListener(listener, event))
        safe(lambda: pyatspi.Registry.registerEventListener(listener, event))


def resync_focus():
    """Asks again for the focus events and reads the focus as it is now.

    An application's bridge sends only the events that some client asked
    for, and learns of a client's wish from the registry; a bridge that
    started just as this client registered can miss it and send no focus
    event at all. Registering again makes the registry tell the bridge anew,
    and the focused control is then looked up once, as a screen reader does
    when it starts.
    """
    now = time.monotonic()
    if now - LAST_RESYNC[0] < 1.0:
        return
    LAST_RESYNC[0] = now
    listen_again()
    desktop = pyatspi.Registry.getDesktop(0)

    def find(acc, depth):
        states = safe(lambda: acc.getState(), None)
        if states is not None and safe(lambda: states.contains(pyatspi.STATE_FOCUSED), False):
            role = safe(acc.getRoleName, "")
            if role not in ("frame", "window", "application", ""):
                return acc
        for i in range(safe(lambda: acc.childCount, 0)):
            child = safe(lambda i=i: acc.getChildAtIndex(i))
            if child is not None and depth < 60:
                found = find(child, depth + 1)
                if found is not None:
                    return found
        return None

    for i in range(safe(lambda: desktop.childCount, 0)):
        app = safe(lambda i=i: desktop.getChildAtIndex(i))
        if app is None:
            continue
        safe(app.clear_cache)
        found = find(app, 0)
        if found is not None and FOCUS["seq"] == 0:
            FOCUSED[:] = [found]
            FOCUS["seq"] = 1
            FOCUS["role"] = safe(found.getRoleName, "")
            FOCUS["name"] = safe(lambda: found.name, "") or ""
            return


def answer(line):
    words = line.rstrip("\n").split(" ", 1)
    command = words[0]
    rest = words[1] if len(words) > 1 else ""
    if command == "tree":
        return json.dumps(tree(int(rest)))
    if command == "key":
        done = xdotool(["key", "--clearmodifiers"] + rest.split())
        return "ok" if done.returncode == 0 else "error " + done.stderr.strip()
    if command == "type":
        done = xdotool(["type", "--clearmodifiers", "--delay", "20", rest])
        return "ok" if done.returncode == 0 else "error " + done.stderr.strip()
    if command == "focus":
        if FOCUS["seq"] == 0:
            # No focus event yet: perhaps none will come (see resync_focus).
            resync_focus()
        return json.dumps(FOCUS)
    if command == "listen":
        listen_again()
        return "ok"
    if command == "heard":
        heard = list(HEARD)
        HEARD.clear()
        return json.dumps(heard)
    return "error unknown command " + command


def on_input(_fd, _condition):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    sys.stdout.write(answer(line) + "\n")
    sys.stdout.flush()
    return True


LISTENERS = [
    (on_name_change, "object:property-change:accessible-name"),
    (on_focus, "object:state-changed:focused"),
]


def main():
    # Events arrive on the same loop that reads the commands.
    for listener, event in LISTENERS:
        pyatspi.Registry.registerEventListener(listener, event)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
