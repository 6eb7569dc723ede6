#!/usr/bin/env python3
"""The companion link over its real socket, driven by the independent client
(tools/companion/kalvor_orrin.py) against the link host program.

Run: test_companion_link.py <kalvor_link_host> [unittest arguments]"""

import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "companion"))
import kalvor_orrin as orrin  # noqa: E402

HOST = None

FIELD_LIST_REASON = ('yalnızca "kalvor", "sessiz", "a1", "a2", "dinle", "seviye_db", "denge", "giris_kipi" ve '
                     'geçerli "fx" alanları değiştirilebilir')
LISTEN_REASON = "dinleme_cikis: A1, A2 ya da ikisi; donus_cihaz: Tessel'in bir giriş aygıtı"
UNKNOWN_STRIP = "bilinmeyen şerit"


class Mixer:
    """The link host in fresh folders of its own."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kalvor-link-")
        self.env = dict(os.environ)
        for var, sub in (("XDG_DATA_HOME", "data"), ("KALVOR_USER_DIR", "user"), ("KALVOR_SYSTEM_DIR", "sys"),
                         ("KALVOR_DATA_DIR", "pdata"), ("HOME", "home"), ("XDG_CONFIG_HOME", "config")):
            self.env[var] = os.path.join(self.root, sub)
        self.lines = []
        self.cv = threading.Condition()
        self.start()

    def start(self):
        self.proc = subprocess.Popen([HOST], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=self.env,
                                     text=True, bufsize=1)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        port = self.wait_line(lambda l: l.startswith("port=") or l.startswith("hata="))
        assert port and port.startswith("port="), port

    def _read(self):
        for line in self.proc.stdout:
            with self.cv:
                self.lines.append(line.strip())
                self.cv.notify_all()

    def wait_line(self, test, timeout=20.0, after=0):
        deadline = time.monotonic() + timeout
        with self.cv:
            while True:
                for line in self.lines[after:]:
                    if test(line):
                        return line
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self.cv.wait(remaining)

    def command(self, text):
        mark = len(self.lines)
        word = text.split()[0]
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        assert self.wait_line(lambda l: l == "ok " + word, after=mark), text
        return self.lines[mark:]

    def dropped(self):
        lines = self.command("durum")
        return int([l for l in lines if l.startswith("dropped=")][-1].split("=")[1])

    def env_apply(self):
        os.environ.update({k: self.env[k] for k in ("XDG_DATA_HOME", "KALVOR_USER_DIR")})

    def announcement(self):
        self.env_apply()
        return orrin.read_announcement()

    def link(self):
        a = self.announcement()
        l = orrin.Link(a["port"])
        greeting = l.greet(a["anahtar"])
        assert greeting["tip"] == "merhaba", greeting
        return l

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.flush()
                self.proc.stdin.close()
            except (BrokenPipeError, ValueError):
                pass
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode

    def close(self):
        self.stop()
        self.reader.join(5)
        self.proc.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)


class LinkCase(unittest.TestCase):
    def setUp(self):
        self.mixer = Mixer()
        self.links = []

    def tearDown(self):
        for l in self.links:
            l.close()
        self.mixer.close()

    def linked(self):
        l = self.mixer.link()
        self.links.append(l)
        return l

    def linked_with_status(self):
        l = self.linked()
        status = l.wait_for(lambda m: m["tip"] == "durum")
        self.assertIsNotNone(status)
        return l, status

    def request(self, l, message, istek):
        """Sends one request; returns its reply and the pushes queued with it."""
        message = dict(message, istek=istek)
        l.send(message)
        reply = l.wait_for(lambda m: m["tip"] in ("tamam", "red") and m.get("istek") == istek)
        self.assertIsNotNone(reply, message)
        # The pushes of the same step follow the replies at once.
        pushes = []
        while True:
            m = l.next_message(0.4)
            if m is None:
                break
            if m["tip"] in ("degisti", "genel", "durum"):
                pushes.append(m)
        return reply, pushes


class Greeting(LinkCase):
    def test_accepted_greeting_offers_the_capabilities_and_then_the_status(self):
        a = self.mixer.announcement()
        self.assertEqual(list(a.keys()), ["protokol", "port", "anahtar", "pid", "surum"])
        self.assertEqual(a["protokol"], 1)
        self.assertEqual(a["surum"], "1.0.0")
        self.assertRegex(a["anahtar"], r"^[0-9a-f]{64}$")
        self.assertEqual(a["pid"], self.mixer.proc.pid)
        l = orrin.Link(a["port"])
        self.links.append(l)
        g = l.greet(a["anahtar"])
        self.assertEqual(g, {"tip": "merhaba", "protokol": 1, "sunucu": "Kalvor Tessel 1.0.0",
                             "yetenekler": ["kanal", "dinleme", "efekt", "dinleme2", "kumanda", "donus"]})
        status = l.wait_for(lambda m: m["tip"] == "durum")
        self.assertEqual([s["kimlik"] for s in status["seritler"]], ["s%d" % i for i in range(1, 9)])
        pid = a["pid"]
        self.assertEqual(status["ses"], {
            "bellek": "Local\\KalvorTessel_%d_ses" % pid, "olay": "Local\\KalvorTessel_%d_hazir" % pid,
            "ornek_hizi": 48000, "yuva_sayisi": 16, "halka_kare": 4096,
            "donus": {"bellek": "Local\\KalvorTessel_%d_donus" % pid,
                      "olay": "Local\\KalvorTessel_%d_donus_okundu" % pid, "yuva_sayisi": 2, "halka_kare": 4096}})
        self.assertEqual(status["dinleme_cikis"], "A1")
        self.assertEqual(len(status["seritler"][0]["fx"]), 30)

    def test_wrong_keys_are_refused_and_the_link_closed(self):
        key = self.mixer.announcement()["anahtar"]
        last = "0" if key[-1] != "0" else "1"
        cases = {"last digit": key[:-1] + last, "63 digits": key[:-1], "65 digits": key + "0",
                 "upper case": key.upper() if key.upper() != key else key[:-1] + last, "empty": ""}
        for name, wrong in cases.items():
            with self.subTest(name):
                l = orrin.Link(self.mixer.announcement()["port"])
                self.links.append(l)
                self.assertEqual(l.greet(wrong), {"tip": "hata", "kod": "anahtar"})
                self.assertIsNotNone(l.wait_closed(5.0))

    def test_protocol_two_is_refused_with_the_supported_list(self):
        a = self.mixer.announcement()
        l = orrin.Link(a["port"])
        self.links.append(l)
        self.assertEqual(l.greet(a["anahtar"], protocol=2), {"tip": "hata", "kod": "protokol", "desteklenen": [1]})
        self.assertIsNotNone(l.wait_closed(5.0))

    def test_a_first_line_that_is_no_greeting_is_closed_without_reply(self):
        a = self.mixer.announcement()
        for first in (b'{"tip": "ayarla"}\n', b"merhaba\n", b'{"tip": "merhaba"' + b"\xff\n"):
            with self.subTest(first=first):
                l = orrin.Link(a["port"])
                self.links.append(l)
                l.send_raw(first)
                self.assertIsNotNone(l.wait_closed(5.0))
                self.assertEqual(l.received, [])

    def test_a_client_that_stays_silent_is_closed_after_two_seconds(self):
        l = orrin.Link(self.mixer.announcement()["port"])
        self.links.append(l)
        waited = l.wait_closed(10.0)
        self.assertIsNotNone(waited)
        self.assertGreaterEqual(waited, 1.8)
        self.assertLess(waited, 4.0)
        self.assertEqual(l.received, [])


class Linking(LinkCase):
    def test_heartbeats_come_a_second_apart_while_other_messages_flow(self):
        l, _ = self.linked_with_status()
        beats = []
        start = time.monotonic()
        n = 0
        while time.monotonic() - start < 5.5:
            n += 1
            # Each request produces a reply and a push: lines flow all the time.
            l.send({"tip": "ayarla", "istek": n, "serit": "s1", "alanlar": {"seviye_db": -float(n % 40)}})
            deadline = time.monotonic() + 0.1
            while time.monotonic() < deadline:
                m = l.next_message(max(deadline - time.monotonic(), 0.001))
                if m is not None and m["tip"] == "nabiz":
                    beats.append(time.monotonic())
        self.assertGreaterEqual(len(beats), 4)
        gaps = [b - a for a, b in zip(beats, beats[1:])]
        for gap in gaps:
            self.assertGreater(gap, 0.85, gaps)
            self.assertLess(gap, 1.35, gaps)
        others = [m for t, m in l.received if m["tip"] in ("tamam", "degisti")]
        self.assertGreater(len(others), 20)

    def test_a_linked_client_that_stops_sending_is_dropped_after_three_seconds(self):
        l, _ = self.linked_with_status()
        l.send({"tip": "nabiz"})
        waited = l.wait_closed(10.0)
        self.assertIsNotNone(waited)
        self.assertGreaterEqual(waited, 2.7)
        self.assertLess(waited, 5.0)

    def test_a_second_client_hears_busy_and_the_first_link_goes_on(self):
        first, _ = self.linked_with_status()
        a = self.mixer.announcement()
        second = orrin.Link(a["port"])
        self.links.append(second)
        self.assertEqual(second.next_message(5.0), {"tip": "hata", "kod": "mesgul"})
        self.assertIsNotNone(second.wait_closed(5.0))
        self.assertEqual(second.received, [second.received[0]])
        reply, _ = self.request(first, {"tip": "ayarla", "serit": "s2", "alanlar": {"a1": True}}, 5)
        self.assertEqual(reply, {"tip": "tamam", "istek": 5})

    def test_a_line_one_byte_short_of_a_mebibyte_passes(self):
        l, _ = self.linked_with_status()
        head = b'{"tip": "ayarla", "istek": 11, "serit": "s1", "alanlar": {"a2": true}, "dolgu": "'
        tail = b'"}'
        pad = 1048575 - len(head) - len(tail)
        l.send_raw(head + b"x" * pad + tail + b"\n")
        reply = l.wait_for(lambda m: m["tip"] in ("tamam", "red"))
        self.assertEqual(reply, {"tip": "tamam", "istek": 11})

    def test_one_byte_over_a_mebibyte_waiting_ends_the_link(self):
        l, _ = self.linked_with_status()
        head = b'{"tip": "ayarla", "istek": 12, "serit": "s1", "alanlar": {"a2": true}, "dolgu": "'
        tail = b'"}'
        pad = 1048576 - len(head) - len(tail)
        try:
            l.send_raw(head + b"x" * pad + tail + b"\n")
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.assertIsNotNone(l.wait_closed(10.0))
        self.assertEqual([m for t, m in l.received if m["tip"] in ("tamam", "red")], [])

    def test_the_hundred_and_first_waiting_request_is_dropped_without_reply(self):
        l, _ = self.linked_with_status()
        self.mixer.command("durdur")
        for n in range(1, 151):
            l.send({"tip": "ayarla", "istek": n, "serit": "s1", "alanlar": {"sessiz": n % 2 == 0}})
        deadline = time.monotonic() + 10
        while self.mixer.dropped() < 50 and time.monotonic() < deadline:
            l.send({"tip": "nabiz"})
            time.sleep(0.05)
        self.assertEqual(self.mixer.dropped(), 50)
        self.mixer.command("surdur")
        l.wait_for(lambda m: m.get("istek") == 100)
        l.wait_for(lambda m: False, timeout=0.8)
        replied = [m["istek"] for t, m in l.received if m["tip"] in ("tamam", "red")]
        self.assertEqual(replied, list(range(1, 101)))

    def test_the_announcement_is_private_and_gone_after_stop_and_new_at_restart(self):
        a = self.mixer.announcement()
        path = orrin.announcement_path()
        folder = os.path.dirname(path)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        self.assertEqual(sorted(os.listdir(folder)), ["baglanti.json"])
        with open(path, "rb") as f:
            text = f.read()
        self.assertNotIn(b"\n", text)
        self.assertEqual(self.mixer.stop(), 0)
        self.assertFalse(os.path.exists(path))
        self.mixer.start()
        b = self.mixer.announcement()
        self.assertNotEqual(a["anahtar"], b["anahtar"])
        self.assertNotEqual(a["pid"], b["pid"])
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)

    def test_a_loose_folder_is_made_private_again(self):
        self.mixer.stop()
        folder = os.path.join(self.mixer.env["XDG_DATA_HOME"], "KalvorTessel")
        os.chmod(folder, 0o777)
        self.mixer.start()
        self.mixer.announcement()
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)


class Requests(LinkCase):
    def test_mute_example_replies_and_pushes_only_the_mute(self):
        l, _ = self.linked_with_status()
        reply, pushes = self.request(l, {"tip": "ayarla", "serit": "s3", "alanlar": {"sessiz": True}}, 7)
        self.assertEqual(reply, {"tip": "tamam", "istek": 7})
        self.assertEqual(len(pushes), 1)
        self.assertEqual(pushes[0]["serit"], "s3")
        self.assertEqual(pushes[0]["alanlar"], {"sessiz": True})
        self.assertEqual(list(pushes[0].keys()), ["tip", "sira", "serit", "alanlar"])

    def test_each_flag_reaches_its_own_record(self):
        l, status = self.linked_with_status()
        strip = status["seritler"][1]
        self.assertEqual((strip["ad"], strip["kanal"]), ("Kanal 2", 2))
        for n, flag in enumerate(["kalvor", "sessiz", "a1", "a2", "dinle"], start=1):
            with self.subTest(flag=flag):
                wanted = not strip[flag]
                reply, pushes = self.request(l, {"tip": "ayarla", "serit": "s2", "alanlar": {flag: wanted}}, n)
                self.assertEqual(reply, {"tip": "tamam", "istek": n})
                self.assertEqual([(p["serit"], p["alanlar"]) for p in pushes], [("s2", {flag: wanted})])

    def test_values_are_limited_to_their_ranges(self):
        l, _ = self.linked_with_status()
        cases = [("seviye_db", 20, 12), ("seviye_db", -100, -60), ("denge", 2, 1), ("denge", -7.5, -1),
                 ("seviye_db", 1e300, 12)]
        for n, (key, sent, expected) in enumerate(cases, 1):
            with self.subTest(key=key, sent=sent):
                reply, pushes = self.request(l, {"tip": "ayarla", "serit": "s4", "alanlar": {key: sent}}, n)
                self.assertEqual(reply["tip"], "tamam")
                self.assertEqual(len(pushes), 1)
                self.assertAlmostEqual(pushes[0]["alanlar"][key], expected, places=5)
        l.close()
        l2, status = self.linked_with_status()
        self.assertEqual(status["seritler"][3]["seviye_db"], 12)
        self.assertEqual(status["seritler"][3]["denge"], -1)

    def test_refusals_carry_the_reasons(self):
        l, _ = self.linked_with_status()
        cases = [
            ({"tip": "ayarla", "serit": "s1", "alanlar": {"sessiz": 1}}, FIELD_LIST_REASON),
            ({"tip": "ayarla", "serit": "s1", "alanlar": {"giris_kipi": "SAG"}}, FIELD_LIST_REASON),
            ({"tip": "ayarla", "serit": "s1", "alanlar": {}}, FIELD_LIST_REASON),
            ({"tip": "ayarla", "serit": "s1", "alanlar": {"fx": {"yok_boyle": 1}}}, FIELD_LIST_REASON),
            ({"tip": "ayarla", "serit": "s1", "alanlar": {"fx": {"eq_acik": 1}}}, FIELD_LIST_REASON),
            ({"tip": "ayarla", "serit": 9, "alanlar": {"sessiz": True}}, UNKNOWN_STRIP),
            ({"tip": "ayarla", "serit": "", "alanlar": {"sessiz": True}}, UNKNOWN_STRIP),
            ({"tip": "ayarla", "serit": "s1", "alanlar": [1]}, UNKNOWN_STRIP),
            ({"tip": "ayarla", "serit": "s1"}, UNKNOWN_STRIP),
            ({"tip": "ayarla_genel", "alanlar": {"dinleme_cikis": "A3"}}, LISTEN_REASON),
            ({"tip": "ayarla_genel", "alanlar": {"dinleme_cikis": "a1"}}, LISTEN_REASON),
            ({"tip": "ayarla_genel", "alanlar": {}}, LISTEN_REASON),
            ({"tip": "ayarla_genel", "alanlar": {"donus_cihaz": "Hoparlör"}}, LISTEN_REASON),
            ({"tip": "ayarla_genel", "alanlar": {"donus_cihaz": "Mikrofon" + "x" * 200}}, LISTEN_REASON),
            ({"tip": "voicemeeter_aktar"}, "bu sürümde yok"),
        ]
        for n, (message, reason) in enumerate(cases, 1):
            with self.subTest(message=message):
                reply, pushes = self.request(l, message, n)
                self.assertEqual(reply, {"tip": "red", "istek": n, "sebep": reason})
                self.assertEqual(pushes, [])

    def test_a_missing_istek_is_echoed_as_null(self):
        l, _ = self.linked_with_status()
        l.send({"tip": "voicemeeter_aktar"})
        reply = l.wait_for(lambda m: m["tip"] == "red")
        self.assertEqual(reply, {"tip": "red", "istek": None, "sebep": "bu sürümde yok"})

    def test_valid_fields_stay_applied_when_another_is_refused(self):
        l, _ = self.linked_with_status()
        reply, pushes = self.request(l, {"tip": "ayarla", "serit": "s2",
                                         "alanlar": {"seviye_db": -6, "bilinmeyen": True}}, 3)
        self.assertEqual(reply, {"tip": "red", "istek": 3, "sebep": FIELD_LIST_REASON})
        self.assertEqual([p["alanlar"] for p in pushes], [{"seviye_db": -6}])

    def test_input_mode_words_and_effects(self):
        l, _ = self.linked_with_status()
        reply, pushes = self.request(l, {"tip": "ayarla", "serit": "s5",
                                         "alanlar": {"giris_kipi": "sag", "fx": {"dly_acik": True, "dly_ms": 99999}}}, 1)
        self.assertEqual(reply["tip"], "tamam")
        self.assertEqual(pushes[0]["alanlar"]["giris_kipi"], "sag")
        self.assertEqual(pushes[0]["alanlar"]["fx"]["dly_acik"], True)
        self.assertEqual(list(pushes[0]["alanlar"]["fx"].keys()), ["dly_acik", "dly_ms"])

    def test_moves_below_the_tolerance_are_never_reported(self):
        l, _ = self.linked_with_status()
        _, pushes = self.request(l, {"tip": "ayarla", "serit": "s1", "alanlar": {"seviye_db": -5.95}}, 1)
        self.assertEqual(len(pushes), 1)  # 0.05 dB in one step is a move
        for n, level in enumerate((-5.91, -5.87, -5.83, -5.79), 2):
            reply, pushes = self.request(l, {"tip": "ayarla", "serit": "s1", "alanlar": {"seviye_db": level}}, n)
            self.assertEqual(reply["tip"], "tamam")
            self.assertEqual(pushes, [], level)
        _, pushes = self.request(l, {"tip": "ayarla", "serit": "s1", "alanlar": {"denge": 0.004}}, 9)
        self.assertEqual(pushes, [])
        _, pushes = self.request(l, {"tip": "ayarla", "serit": "s1", "alanlar": {"denge": 0.0095}}, 10)
        self.assertEqual([p["alanlar"] for p in pushes], [{"denge": 0.009}])

    def test_listening_output_changes_are_pushed_whoever_made_them(self):
        l, _ = self.linked_with_status()
        reply, pushes = self.request(l, {"tip": "ayarla_genel", "alanlar": {"dinleme_cikis": "ikisi"}}, 1)
        self.assertEqual(reply["tip"], "tamam")
        self.assertEqual([(p["tip"], p["alanlar"]) for p in pushes], [("genel", {"dinleme_cikis": "ikisi"})])
        self.mixer.command("listen A2")
        push = l.wait_for(lambda m: m["tip"] == "genel")
        self.assertEqual(push["alanlar"], {"dinleme_cikis": "A2"})
        reply, _ = self.request(l, {"tip": "ayarla_genel", "alanlar": {"donus_cihaz": "Mikrofon (USB)"}}, 2)
        self.assertEqual(reply["tip"], "tamam")

    def test_the_counter_continues_across_links_and_a_rate_change_resends_the_status(self):
        l, status = self.linked_with_status()
        self.assertEqual(status["sira"], 1)
        _, pushes = self.request(l, {"tip": "ayarla", "serit": "s1", "alanlar": {"sessiz": True}}, 1)
        self.assertEqual(pushes[0]["sira"], 2)
        self.mixer.command("seviye 2 -20")
        push = l.wait_for(lambda m: m["tip"] == "degisti")
        self.assertEqual((push["sira"], push["serit"], push["alanlar"]), (3, "s2", {"seviye_db": -20}))
        self.mixer.command("rate 44100")
        again = l.wait_for(lambda m: m["tip"] == "durum")
        self.assertEqual((again["sira"], again["ses"]["ornek_hizi"]), (4, 44100))
        l.close()
        self.links.remove(l)
        time.sleep(0.1)
        l2, status2 = None, None
        deadline = time.monotonic() + 10
        while status2 is None and time.monotonic() < deadline:
            # The old link may still be ending: a "mesgul" means try again.
            candidate = orrin.Link(self.mixer.announcement()["port"])
            g = candidate.greet(self.mixer.announcement()["anahtar"])
            if g["tip"] == "merhaba":
                l2 = candidate
                self.links.append(l2)
                status2 = l2.wait_for(lambda m: m["tip"] == "durum")
            else:
                candidate.close()
                time.sleep(0.2)
        self.assertEqual(status2["sira"], 5)
        self.assertEqual(status2["seritler"][0]["sessiz"], True)


class BadInput(LinkCase):
    def still_serves(self, l, istek):
        reply, _ = self.request(l, {"tip": "ayarla", "serit": "s1", "alanlar": {"a1": True}}, istek)
        self.assertEqual(reply, {"tip": "tamam", "istek": istek})

    def test_bad_lines_are_ignored_or_refused_and_the_link_goes_on(self):
        l, _ = self.linked_with_status()
        ignored = [b"{not json", b"[1, 2, 3]", b'"merhaba"', b'{"tip": "ayarla", "seviye_db": NaN',
                   b'{"tip": "ayarla", "serit": "s1", "alanlar": {"seviye_db": NaN}}',
                   b'{"tip": "ayarla", "istek": "\xc3\x28"}', b'{"tip": "ayarla_genel", "istek": "\xed\xa0\x80"}',
                   b"\xff\xfe\xfd", b"\x00\x00", b"[" * 200000, b'{"a":' * 100000,
                   b'{"istek": 1}', b'{"tip": "bilinmeyen", "istek": 1}', b"\r",
                   # A single-quoted string (JUCE's parser takes one) hiding a double quote.
                   b'{"tip": "ayarla", "a": \'"\', "b": ' + b"[" * 200000,
                   b"{\"tip\": 'ayarla', \"istek\": 1, \"serit\": \"s1\", \"alanlar\": {\"a1\": true}}",
                   b'{"tip": "ayarla", "istek": 1, "serit": "s1", "alanlar": {"a1": true}} {']
        for n, line in enumerate(ignored):
            l.send_raw(line + b"\n")
        self.still_serves(l, 1000)
        self.assertEqual([m for t, m in l.received if m["tip"] in ("tamam", "red") and m.get("istek") != 1000], [])

        refused = [
            {"tip": "ayarla", "serit": {"a": 1}, "alanlar": {"sessiz": True}},
            {"tip": "ayarla", "serit": "s1", "alanlar": {"seviye_db": "yüksek"}},
            {"tip": "ayarla", "serit": "s1", "alanlar": {"denge": [1]}},
            {"tip": "ayarla", "serit": "s1", "alanlar": {"kalvor": None}},
            {"tip": "ayarla", "serit": "s1", "alanlar": {"fx": [1, 2]}},
            {"tip": "ayarla", "serit": "s1", "alanlar": {"fx": {"dly_ms": "çok"}}},
            {"tip": "ayarla_genel", "alanlar": {"donus_cihaz": 5}},
            {"tip": 5, "alanlar": {}},
        ]
        for n, message in enumerate(refused, 1):
            with self.subTest(message=message):
                l.send(dict(message, istek=n))
        replies = {}
        deadline = time.monotonic() + 10
        while len(replies) < len(refused) - 1 and time.monotonic() < deadline:
            m = l.next_message(1.0)
            if m is not None and m["tip"] in ("tamam", "red"):
                replies[m["istek"]] = m["tip"]
        # "tip" 5 reads as the text "5": not a request kind, so not answered.
        self.assertEqual(replies, {n: "red" for n in range(1, len(refused))})
        l.send_raw(b'{"tip": "ayarla", "istek": 77, "serit": "s1", "alanlar": {"seviye_db": 1e999}}\n')
        reply = l.wait_for(lambda m: m.get("istek") == 77)
        self.assertEqual(reply["tip"], "red")
        self.still_serves(l, 1001)

    def test_a_client_that_sends_half_a_line_and_vanishes_leaves_the_mixer_listening(self):
        l, _ = self.linked_with_status()
        l.send_raw(b'{"tip": "ayarla", "istek": 1, "serit": "s1", "alan')
        l.sock.shutdown(socket.SHUT_RDWR)
        l.close()
        self.links.remove(l)
        deadline = time.monotonic() + 10
        while True:
            a = self.mixer.announcement()
            candidate = orrin.Link(a["port"])
            g = candidate.greet(a["anahtar"])
            if g["tip"] == "merhaba":
                break
            candidate.close()
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        self.links.append(candidate)
        self.assertIsNotNone(candidate.wait_for(lambda m: m["tip"] == "durum"))
        self.still_serves(candidate, 2)

    def test_a_half_greeting_that_vanishes_is_forgotten(self):
        a = self.mixer.announcement()
        half = orrin.Link(a["port"])
        half.send_raw(b'{"tip": "merhaba", "protokol": 1, "anahtar": "' + a["anahtar"][:10].encode())
        half.close()
        l, status = self.linked_with_status()
        self.assertEqual(status["sira"], 1)
        self.still_serves(l, 3)


OTHER_ACCOUNT = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
OTHER_PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable

# Run as another account: opens links to the port given and reports on stdout.
DEEP_GREETING = r"""
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
try:
    s.sendall(b'{"tip":"merhaba","a":\'"\',"b":' + b"[" * 60000 + b"\n")
    while s.recv(65536):
        pass
except OSError:
    pass
print("bitti", flush=True)
"""

with open(os.path.join(HERE, "..", "support", "idle_links.py"), encoding="utf-8") as f:
    IDLE_LINKS = f.read()


OVER_ALLOWANCE = r"""
import socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
s = socket.create_connection(("127.0.0.1", port), timeout=15)
reply = b""
try:
    s.sendall(b'{"tip":"merhaba","protokol":1,"anahtar":"' + b"0" * 64 + b'"}\n')
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        reply += chunk
except OSError:
    pass
print("yanit=" + (reply.decode("utf-8", "replace").strip() or "yok"), flush=True)
time.sleep(600)  # the idle links stay open until the test ends
"""


@unittest.skipUnless(os.geteuid() == 0 and os.access(OTHER_ACCOUNT[0], os.X_OK), "needs root to act as nobody")
class OtherAccount(LinkCase):
    """Another local account, without the key, against the mixer's link."""

    def as_other_account(self, script, *args):
        p = subprocess.Popen(OTHER_ACCOUNT + [OTHER_PYTHON, "-c", script] + [str(a) for a in args],
                             stdout=subprocess.PIPE, text=True)
        self.addCleanup(p.stdout.close)
        self.addCleanup(p.wait)
        self.addCleanup(p.kill)
        return p

    def assert_a_companion_links(self):
        a = self.mixer.announcement()
        l = orrin.Link(a["port"])
        self.links.append(l)
        l.send({"tip": "merhaba", "protokol": 1, "anahtar": a["anahtar"]})
        # A generous bound: the point is an answer at all, not its speed.
        greeting = l.next_message(timeout=10.0)
        self.assertIsNotNone(greeting, "no answer to the greeting")
        self.assertEqual(greeting["tip"], "merhaba")
        self.assertIsNotNone(l.wait_for(lambda m: m["tip"] == "durum"))

    def test_a_deep_greeting_leaves_the_mixer_running(self):
        p = self.as_other_account(DEEP_GREETING, self.mixer.announcement()["port"])
        self.assertEqual(p.stdout.readline().strip(), "bitti")
        self.assert_a_companion_links()
        self.assertIsNone(self.mixer.proc.poll())

    def test_idle_links_of_another_account_do_not_keep_the_companion_out(self):
        p = self.as_other_account(IDLE_LINKS, "tcp", self.mixer.announcement()["port"], 60)
        self.assertEqual(p.stdout.readline().strip(), "bagli")
        self.assert_a_companion_links()
        self.assertIsNone(p.poll(), "the other account's links were held all along")

    def test_an_account_past_its_allowance_is_closed_before_it_is_heard(self):
        # With the link's clock stopped no greeting time runs out: the idle
        # links stay waiting for as long as the test runs.
        self.mixer.command("saat dur")
        p = self.as_other_account(OVER_ALLOWANCE, self.mixer.announcement()["port"], 10)
        self.assertEqual(p.stdout.readline().strip(), "yanit=yok")
        self.assert_a_companion_links()


if __name__ == "__main__":
    HOST = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
