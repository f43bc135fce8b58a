#!/usr/bin/env python3
"""A table of every Brevik panel that publishes to an MQTT broker.

Reads the retained topics brevik/<machine>/online and brevik/<machine>/status for a few
seconds and prints one line per machine; the link of a machine that is not online is
"unknown", whatever its last status said. Debian: apt install python3-paho-mqtt.

    python3 examples/machines.py --host broker.local
"""
import argparse
import json
import sys
import time

import paho.mqtt.client as mqtt

COLUMNS = ("machine", "online", "link", "state", "program", "screen", "warning", "updated")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="localhost")
    parser.add_argument("--port", type=int, default=1883)
    parser.add_argument("--wait", type=float, default=2.0, help="seconds to listen")
    args = parser.parse_args()

    machines = {}

    def on_connect(client, userdata, flags, rc):
        if rc != 0:
            sys.exit("the broker refused the connection: " + mqtt.connack_string(rc))
        client.subscribe([("brevik/+/online", 1), ("brevik/+/status", 0)])

    def on_message(client, userdata, message):
        parts = message.topic.split("/")
        if len(parts) != 3:
            return
        machine = machines.setdefault(parts[1], {})
        if parts[2] == "online":
            machine["online"] = "yes" if message.payload == b"true" else "no"
        else:
            try:
                machine["status"] = json.loads(message.payload)
            except ValueError:
                pass

    client = mqtt.Client()
    client.on_connect = on_connect
    client.on_message = on_message
    try:
        client.connect(args.host, args.port, keepalive=30)
    except OSError as error:
        sys.exit("cannot connect to %s:%d: %s" % (args.host, args.port, error))
    client.loop_start()
    time.sleep(args.wait)
    client.loop_stop()
    client.disconnect()

    rows = [COLUMNS]
    for name in sorted(machines):
        status = machines[name].get("status", {})
        online = machines[name].get("online", "?")
        # The status of a panel that is gone is its last word, not the link now: a panel
        # killed or cut off leaves online=false (its last will) beside its retained status.
        link = status.get("link") or "-" if online == "yes" else "unknown"
        rows.append((name, online, link,
                     status.get("state") or "-", str(status.get("program") or "-"),
                     status.get("screen") or "-", status.get("warning") or "-",
                     status.get("time") or "-"))
    widths = [max(len(row[i]) for row in rows) for i in range(len(COLUMNS))]
    for row in rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
    if not machines:
        print("(no machine has published to %s:%d)" % (args.host, args.port))


if __name__ == "__main__":
    main()
