"""Holds idle connections to a server, opening again at once whatever the
server closes, so that the pressure stays; runs until it is killed. Prints
"bagli" once all are open. Tests run it as another account, often with
`python3 -c` and the text of this file.

Run: idle_links.py tcp PORT COUNT | unix PATH COUNT"""

import socket
import sys
import time

kind, where, count = sys.argv[1], sys.argv[2], int(sys.argv[3])


def connect():
    if kind == "tcp":
        s = socket.create_connection(("127.0.0.1", int(where)))
    else:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        s.connect(where)
    s.setblocking(False)
    return s


links = [connect() for _ in range(count)]
print("bagli", flush=True)
while True:
    for i, s in enumerate(links):
        try:
            closed = s.recv(4096) == b""
        except BlockingIOError:
            closed = False
        except OSError:
            closed = True
        if closed:
            s.close()
            try:
                links[i] = connect()
            except OSError:
                pass
    time.sleep(0.05)
