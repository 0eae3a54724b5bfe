#!/usr/bin/env python3
"""Sends one raw IPP Print-Job to the local print system over its socket, naming whatever
requesting-user-name it is given and sending no credentials, as a hostile local client would.

Usage: ipp_print_as.py QUEUE USER TITLE FILE
Prints the HTTP status and the IPP status code; exits 0 when the job was accepted, 1 when it
was refused, 2 when the print system could not be reached."""
import http.client
import socket
import struct
import sys


class UnixConnection(http.client.HTTPConnection):
    def __init__(self, path):
        super().__init__("localhost", timeout=60)
        self.path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(60)
        self.sock.connect(self.path)


def attribute(tag, name, value):
    name, value = name.encode(), value.encode()
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


def main():
    queue, user, title, path = sys.argv[1:5]
    with open(path, "rb") as f:
        document = f.read()
    body = b"\x02\x00" + struct.pack(">HI", 0x0002, 1) + b"\x01"
    body += attribute(0x47, "attributes-charset", "utf-8")
    body += attribute(0x48, "attributes-natural-language", "en")
    body += attribute(0x45, "printer-uri", "ipp://localhost/printers/" + queue)
    body += attribute(0x42, "requesting-user-name", user)
    body += attribute(0x42, "job-name", title)
    body += attribute(0x49, "document-format", "text/plain")
    body += b"\x03" + document
    connection = UnixConnection("/run/cups/cups.sock")
    try:
        connection.request("POST", "/printers/" + queue, body, {"Content-Type": "application/ipp"})
        answer = connection.getresponse()
        payload = answer.read()
    except OSError as e:
        print("no print system: %s" % e)
        return 2
    http_status = answer.status
    ipp_status = struct.unpack(">H", payload[2:4])[0] if http_status == 200 and len(payload) >= 4 else None
    print("HTTP %d, IPP status %s" % (http_status, "-" if ipp_status is None else "0x%04x" % ipp_status))
    return 0 if http_status == 200 and ipp_status is not None and ipp_status < 0x0100 else 1


if __name__ == "__main__":
    sys.exit(main())
