#!/usr/bin/python3
"""What assistive technology sees of a running program, read through the AT-SPI registry.

    atspi_probe.py tree APP            the application's tree as JSON
    atspi_probe.py tab APP N           the focused object's name before and after each of N
                                       presses of Tab (keys sent through AT-SPI), as JSON
    atspi_probe.py value APP NAME      the value of the first object whose name starts with NAME

APP is the application's accessible name. Exit status 2 when the application is not found.
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_app(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def states(node):
    out = []
    s = node.get_state_set()
    for st in s.get_states():
        out.append(Atspi.StateType(st).value_nick)
    return sorted(out)


def describe(node, depth=0):
    entry = {
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "description": node.get_description() or "",
        "states": states(node),
    }
    value = node.get_value_iface() if hasattr(node, "get_value_iface") else None
    if value is not None:
        entry["value"] = value.get_current_value()
        entry["maximum"] = value.get_maximum_value()
    image = node.get_image_iface() if hasattr(node, "get_image_iface") else None
    if image is not None:
        entry["image"] = True
    children = []
    if depth < 12:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                children.append(describe(child, depth + 1))
    entry["children"] = children
    return entry


def focused(node, depth=0):
    if "focused" in states(node) and node.get_role_name() not in ("application",):
        if node.get_role_name() not in ("frame", "window"):
            return node
    if depth < 12:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                found = focused(child, depth + 1)
                if found is not None:
                    return found
    return None


def wait_app(name, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        app = find_app(name)
        if app is not None and app.get_child_count() > 0:
            return app
        time.sleep(0.2)
    return None


def main():
    command, name = sys.argv[1], sys.argv[2]
    app = wait_app(name)
    if app is None:
        print("no application named %r on the accessibility bus" % name, file=sys.stderr)
        return 2
    if command == "tree":
        print(json.dumps(describe(app), ensure_ascii=False))
    elif command == "tab":
        order = []
        node = focused(app)
        order.append(node.get_name() if node else None)
        for _ in range(int(sys.argv[3])):
            Atspi.generate_keyboard_event(23, None, Atspi.KeySynthType.PRESSRELEASE)  # Tab
            time.sleep(0.3)
            node = focused(app)
            order.append(node.get_name() if node else None)
        print(json.dumps(order, ensure_ascii=False))
    elif command == "value":
        prefix = sys.argv[3]

        def search(node):
            if (node.get_name() or "").startswith(prefix):
                return node
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                found = search(child) if child is not None else None
                if found is not None:
                    return found
            return None

        node = search(app)
        if node is None or node.get_value_iface() is None:
            return 3
        print(node.get_value_iface().get_current_value())
    return 0


if __name__ == "__main__":
    sys.exit(main())
