#!/usr/bin/env python3
"""Writes the seed corpus: device replies that take each operation down its good path.

Every read of the fuzzing port first takes a control byte (0xFF: all asked bytes come, 0x00:
none), then the bytes. Run from the repository root: tests/fuzz/make_seeds.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def full(*chunks):
    """One read per chunk, each bringing all of it."""
    out = b""
    for c in chunks:
        out += b"\xff" + bytes(c)
    return out


SILENCE = b"\x00"  # a read that brings nothing


def frame(body):
    x = 0
    for b in body:
        x ^= b
    return [bytes([len(body)]), bytes(body) + bytes([x])]


def identify(version=b"eee 2.0"):
    return full(b"$") + SILENCE + full(*frame(version), *frame(b"\x78\x56\x34\x12"), *frame(b"\x1e\x95\x87"))


def write(name, data):
    d = os.path.join(HERE, "corpus", name.split("-")[0])
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# Choices: the button (0 SPY, 1 Programmer), the family (0 Microwire, 1 I2C).
write("connect-spy", b"\x00\x00" + identify())
write("connect-spy-i2c", b"\x00\x01" + identify())
write("connect-programmer", b"\x01\x00" + identify())
write("connect-lite", b"\x01\x00" + identify(b"eep 1.0"))

STATUS_OK = full(*frame(b"\x00"))
write("setup-microwire", b"\x00\x03\x00" + STATUS_OK)
write("setup-i2c-programmer", b"\x01\x05\x01" + STATUS_OK)
write("setup-refused", b"\x00\x00\x00" + full(*frame(b"\x01")))

write("upload-2k", b"\x01" + STATUS_OK * 16)
write("upload-1k", b"\x00" + STATUS_OK * 8)


def blocks(n, seed):
    out = b""
    for k in range(n):
        out += full(*frame(bytes((seed + k * 128 + i) & 0xFF for i in range(128))))
    return out


write("download-2k", b"\x01" + blocks(16, 0))
write("download-1k", b"\x00" + blocks(8, 3))


def stream(size):
    return b"".join(full(bytes((a + i) & 0xFF for i in range(128))) for a in range(0, size, 128))


write("chipread-93c46", b"\x00\x00" + STATUS_OK + stream(128))
write("chipread-24c02", b"\x01\x01" + STATUS_OK + stream(256))
write("chipwrite-93c46", b"\x00\x00" + STATUS_OK * 2)
write("chipwrite-24c02", b"\x01\x01" + STATUS_OK * 3)


def part(stream):
    """A reader thread's own stream, after its two length bytes."""
    return len(stream).to_bytes(2, "little") + stream


# Choices: the model, the debug level; then the trace thread's stream; then the replies.
trace = full(b"\x1a\x83\x05\x40\x10\x00")
write("run-debug", b"\x00\x01" + part(trace) + STATUS_OK + full(b"$") + full(b"$") + SILENCE)
write("run-quiet", b"\x04\x00" + part(b"") + STATUS_OK + full(b"$") + full(b"\x10") + full(b"$") + SILENCE)

# Choices: the model, the display ticks; then the capture thread's stream; then the replies.
capture = full(b"S A0 W 00 10 P\r\nS A1 R 3C 5A? N P\r\nZ")
write("sniffer-stop", b"\x01\x02" + part(capture) + STATUS_OK + full(b"$") + full(b"$") + SILENCE)
write("sniffer-no-end", b"\x05\x01" + part(full(b"S A0 W 00 P\r\n")) + STATUS_OK + full(b"$"))


# Record files. Choices: the format (0 Intel HEX, 1 S-record), the target size (index into
# 128 B ... 128 KiB, 131073 last).
def ihex_line(addr, typ, body):
    raw = bytes([len(body), addr >> 8, addr & 0xFF, typ]) + bytes(body)
    return ":" + raw.hex().upper() + "%02X" % (-sum(raw) & 0xFF) + "\n"


def srec_line(typ, addr, body):
    width = {"0": 2, "1": 2, "2": 3, "3": 4, "5": 2, "7": 4, "8": 3, "9": 2}[typ]
    raw = bytes([width + len(body) + 1]) + addr.to_bytes(width, "big") + bytes(body)
    return "S" + typ + raw.hex().upper() + "%02X" % (~sum(raw) & 0xFF) + "\n"


hex_small = ihex_line(0, 0, range(16)) + ihex_line(0x10, 0, b"\xff" * 8) + ihex_line(0, 1, b"")
hex_high = ihex_line(0, 4, b"\x00\x01") + ihex_line(0xFFF0, 0, b"ABCD") + ihex_line(0, 1, b"")
hex_segment = ihex_line(0, 2, b"\x10\x00") + ihex_line(0x0000, 0, b"seg") + ihex_line(0, 5, b"\x00\x00\x01\x00") + ihex_line(0, 1, b"")
write("records-ihex-128", b"\x00\x00" + hex_small.encode())
write("records-ihex-2k", b"\x00\x04" + hex_small.encode())
write("records-ihex-linear-128k", b"\x00\x0a" + hex_high.encode())
write("records-ihex-segment", b"\x00\x0b" + hex_segment.encode())
srec = srec_line("0", 0, b"hdr") + srec_line("1", 0x10, range(16)) + srec_line("5", 1, b"") + srec_line("9", 0, b"")
srec3 = srec_line("2", 0x01FFF0, b"\x01\x02") + srec_line("3", 0x100, b"\xaa") + srec_line("7", 0, b"")
write("records-srec-1k", b"\x01\x03" + srec.encode())
write("records-srec-128k", b"\x01\x0a" + srec3.encode())

# The Telnet stream. Choice: how many bytes each feed takes (1 ... 64).
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
write("telnet-negotiation", bytes([0, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44, IAC, WILL, 3]) + b"data\xff\xffmore")
write("telnet-comport", bytes([2, IAC, SB, 44, 101, 0, 0x3D, 0x09, 0x00, IAC, SE, 0x24, IAC, SB, 44, 112, 3, IAC, SE, IAC, DONT, 1]))
write("telnet-refusal", bytes([7, IAC, WONT, 0, IAC, DONT, 44, 1, 2, IAC, SB, 44, IAC, IAC, 5, IAC]))

# Hex model. Per image/needle: a runs flag, then a part (two length bytes, little end first);
# with runs, the part is [count][value] pairs (count * 16 + 1 bytes each). Then from.
def hpart(runs, body):
    return bytes([runs]) + len(body).to_bytes(2, "little") + bytes(body)


write("hexmodel-blank", hpart(1, [255, 0xFF] * 4) + hpart(1, [255, 0xFF, 0, 0x00, 255, 0xFF]) + hpart(1, [200, 0xFF, 0, 0x12]) + b"\x10\x00")
write("hexmodel-bytes", hpart(0, b"..AB..AB..\xde") + hpart(0, b"xyAB") + hpart(0, b"AB") + b"\x00\x07")
write("hexmodel-periodic", hpart(0, b"ABABABACABAB" * 4) + hpart(0, b"ABAB") + hpart(0, b"ABABAC") + b"\x00\x03")

# Log store. Choices: chunk lines, chunk bytes, budget; then steps: 0 trace word (2 bytes),
# 1/2 text line, 3 continue the last line (a length byte, then the text), 4 snapshot,
# 5 save a snapshot (which), 6 clear, 7 read back (first, count).
def text(t):
    return bytes([len(t)]) + t


steps = b"\x00\x1a\x83" + b"\x01" + text(b"Connecting...") + b"\x03" + text(b" done") + b"\x00\x00\x00"
steps += b"\x04" + b"\x02" + text(b"S A0 W 00 P") + b"\x03" + text(b" more") * 1 + b"\x05\x00" + b"\x07\x00\x05"
steps += b"\x06" + b"\x03" + text(b"first") + b"\x04\x05\x01\x07\x00\x03"
write("logstore-mixed", b"\x01\x10\x20" + steps)
write("logstore-long-line", b"\x03\x3f\x7f\x01" + text(b"cap: ") + (b"\x03" + text(bytes(range(32, 95)))) * 40 + b"\x04\x05\x00")
write("logstore-words", b"\x07\x3f\x00" + b"".join(b"\x00" + bytes([i, i * 7 & 0xFF]) for i in range(60)) + b"\x04\x06\x05\x00\x07\x10\x0f")

# A saved trace. Choices: the model, the size of the pieces it is read in; then the text.
saved = b"Emulator Started.\r\n\r\n02:0010\r\n01:0011\r\n00:0060\r\n03:3FFF\r\nStopping Emulator...\r\nEmulator Stopped.\r\n\r\n"
write("tracefile-saved-log", b"\x00\x07" + saved)
write("tracefile-damaged", b"\x05\x02" + b"02:0010\nnoise\n04:0010\n02:4000\n" + b"x" * 300 + b"\n\x01\xff\n00:00C0\n02:00")

# Session files (tessaly-sim --replay): the text itself, no choices. The recorded sessions
# kept as tests, and a short one with every kind of event.
SESSIONS = os.path.join(HERE, "..", "sessions")
for name in sorted(os.listdir(SESSIONS)):
    if name.endswith(".session"):
        with open(os.path.join(SESSIONS, name), "rb") as f:
            write("session-" + name[: -len(".session")], f.read())
write("session-every-event", b"quillet-session 1\r\nprogram quillet 0.1\n# comment\n\n"
      b"0.000100 open serial /dev/ttyUSB0\n0.0002 baud 921600\n0.000300 dtr 1\n0.100000 device 24\n"
      b"0.2 purge\n0.200001 purge\n0.300000 host 01 81 81\n0.300100 device 07 65\n0.4 dtr 0\n0.4 dtr 1\n"
      b"1.000000 close\n2 open network rfc2217://[::1]:7000\n3.5 close\n")

# The serial file. Choices: seven bytes of the step, the chips (1 ... 8), which verified;
# then the file's text.
write("serialfile-plain", b"\x00" * 6 + b"\x00" + b"\x03" + b"\x05" + b"1000\n")
write("serialfile-crlf-step10", b"\x00" * 6 + b"\x09" + b"\x01" + b"\x02" + b"42\r\n")
write("serialfile-near-top", b"\x00" * 6 + b"\x00" + b"\x07" + b"\xff" + b"18446744073709551610\n")
write("serialfile-not-a-number", b"\x00" * 7 + b"\x00\x00" + b"next: 12\n")

# The window's settings file: its text as UTF-16 units, little end first.
def utf16(text):
    return text.encode("utf-16-le")


write("settings-saved", utf16('[Korvale/Tessaly/Quillet v0.1 by www.korvale.example]\nCom port="/dev/ttyUSB0"\n'
                              'Baudrate=1\nEE family=0\nEE model=3\nDebug mode=1\nTop=120\nLeft=-40\nMinimized=0\n'
                              'Remote ports="rfc2217://bench:7000\\nrfc2217://[::1]:7001"\n'))
write("settings-escapes", utf16('; comment\r\n# another\r\ntop=12\r\n[Korvale/Tessaly/A%2FB%25 v0.2]\r\n'
                                '%20name%3D =  "tab\\there \\x01 \\"q\\" \\\\"  \r\nodd=plain words\r\n'
                                'big=99999999999\r\n[]\r\nplain=-7\r\n'))
write("settings-damaged", utf16('[Korvale/Tessaly/X]\nname="no end\n'))
# Names whose ends once read back otherwise: a no-break space, a leading ';' or '['.
write("settings-name-ends", utf16("[s]\n%A0x=1\n%3Bx=2\n%5Bx=3\nx%85=4\n"))

# A job file, as README shows it, and one with every key and its mistakes.
write("jobfile-readme", b'# board\nimage = "board.bin"\nsha256 = "' + b"0f" * 32 + b'"\nmodel = "24c02"\n'
      b'operation = "write"\nonly_changed = true\nports = ["/dev/ttyUSB0", "/dev/ttyUSB1"]\nlog = "p.jsonl"\n\n'
      b'[serial]\nat = 0x10\nfile = "serial.txt"\nstart = 1000\n')
write("jobfile-wrong", b'image = 5\nsha256 = "xyz"\nmodel = "24c02"\nports = "all"\nverify = "yes"\nunknown = 1\n[serial]\nat = -1\n')

# A production log: chips ok and failed, a serial line skipped, a torn last line.
write("joblog-day", b'{"time": "2024-05-01T12:34:56.789Z", "port": "/dev/ttyUSB0", "operation": "write", "result": "ok"}\n'
      b'{"time": "2024-05-01T13:00:00.000Z", "port": "/dev/ttyUSB1", "operation": "write", "result": "device-error", "error": "Error: 3"}\n'
      b'{"time": "2024-05-01T13:00:01.000Z", "port": "/dev/ttyUSB1", "operation": "serial", "result": "skipped"}\n'
      b'{"time": "2024-05-01T13:00:02.000Z", "port": "/dev/ttyUSB0", "operation": 5, "result": "mismatch"}\n'
      b'{"time": "2024-05-01T13:0')
