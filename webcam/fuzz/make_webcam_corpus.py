#!/usr/bin/env python3
"""Writes the seed inputs of webcam_fuzzer into webcam/fuzz/corpus/webcam/.

Each seed is the list of bytes the fuzzer reads, in the order it reads them
(see the header of webcam_fuzzer.cpp); FuzzedDataProvider takes whole numbers
from the end of the input, so the file holds them in reverse. The Seed class
counts live channels and queued frames the way the fuzzer's model does, because
some arguments read one more byte (which channel, which head frame) when there
are two or more to choose from.
Run again after changing a seed; the files are kept in the repository.
WEBCAM_FUZZER_TRACE=1 build-fuzz/webcam/fuzz/webcam_fuzzer <seed> shows what it does.
"""
import os
import struct

PRIMS = [
    "GetNumCamDevices", "GetCamDeviceUID", "GetCamDeviceName", "GetCamDeviceIsBusy",
    "CreateFeedbackChannel", "DestroyFeedbackChannel", "FeedbackChannelReadEvent",
    "FeedbackChannelPopEvent", "FeedbackChannelSetLogging", "CreateCamera", "CreateCameraByUID",
    "DestroyCamera", "CameraRun", "CameraPause", "CameraStop", "CameraAdjust", "CameraGetParams",
    "CameraIsValid", "CameraUID", "CameraName", "UtilReadIntoBitmap",
]
P = {name: i for i, name in enumerate(PRIMS)}
ARGC = [0, 1, 1, 1, 2, 1, 1, 1, 2, 3, 4, 1, 1, 1, 1, 3, 2, 1, 1, 1, 3]
DELIVER, LOG_SECOND, RESTART, FAIL_ALLOCATION, READ_SEQUENCE = range(21, 26)

# Camera the factory makes: a valid or an invalid fake, a capture-source camera
# over a working fake source or one that fails.
FAKE, FAKE_INVALID, CAPTURE = 1, 0, 2
CAPTURE_OPEN_ERROR, CAPTURE_CONFIGURE_ERROR, CAPTURE_NO_RATE = 2 | 1 << 2, 2 | 2 << 2, 2 | 4 << 2


class Seed:
    def __init__(self, devices=0):
        self.bytes = [devices]
        self.live = 0    # live channels
        self.dead = 0    # destroyed ones
        self.heads = 0   # live channels with a queued frame (tracked by the seeds)

    def _choose(self, n, which=0):
        return [which] if n >= 2 else []

    # Arguments of the kind the primitive expects: lists of bytes.
    def index(self, v):
        assert -2 <= v <= 6
        return [0, v + 2]

    def small(self, v):
        assert 0 <= v <= 7
        return [1, v]

    def interesting(self, choice):
        return [0, choice]  # kind 0 % 3 == 0

    def fresh(self):
        return [10] + self._choose(self.live)

    def handle(self, which=0):
        return [0] + self._choose(self.live, which)

    def creation_handle(self, which=0):
        return self.handle(which)

    def stale(self):
        return [2] + self._choose(self.live) + self._choose(self.dead)

    def forged(self, address):
        return [3] + self._choose(self.live) + list(struct.pack(">Q", address))

    def short_handle(self, size):
        return [6] + self._choose(self.live) + [size]

    def params(self, version=0, w=15, h=11, rate=29, size=0, kind=0):
        # version index into {1,1,1,2,0,-1,min,max}; w, h: 1 + w % 64 below 224;
        # rate: 1 + r % 60 below 128; size index into {20,20,20,20,24,19,16,0}.
        return [kind, version, w, h, rate, size]

    def identifier(self, kind, extra=0):
        # kind 5: a String of 1022 + extra % 4 bytes (1023 fits, 1024 means default).
        return [kind] + ([extra] if kind == 5 else [])

    def holder(self, kind=0, extra=None):
        return [kind] + self._choose(self.heads) + ([] if extra is None else [extra])

    def bitmap(self, kind=0, extra=None):
        head = self._choose(self.heads) if self.heads else [0]
        return [kind] + head + ([] if extra is None else [extra])

    def count(self, kind=0, extra=None):
        head = self._choose(self.heads) if self.heads else [0]
        return [kind] + head + ([] if extra is None else [extra])

    def flag(self, on):
        return [1 if on else 0]

    @staticmethod
    def any(kind):
        # From 0x80 the kind is the byte modulo 12 (2 nil, 3 true, 7 a Bitmap, ...).
        return [next(b for b in range(0x80, 0x100) if b % 12 == kind)]

    # Operations.
    def call(self, name, *args, camera=None, receiver=0):
        self.bytes += [P[name], receiver]
        for a in args:
            self.bytes += a
        if camera is not None:
            self.bytes.append(camera)
        return self

    def channel(self, semaphore=3):
        self.call("CreateFeedbackChannel", self.fresh(), self.small(semaphore))
        self.live += 1
        return self

    def destroy_channel(self, *handle):
        self.call("DestroyFeedbackChannel", list(handle) or self.handle())
        self.live -= 1
        self.dead += 1
        return self

    def camera(self, kind=FAKE, params=None, uid=None):
        params = params or self.params()
        if isinstance(uid, tuple):
            return self.call("CreateCameraByUID", self.identifier(*uid), params, self.small(0),
                             self.creation_handle(), camera=kind)
        if uid is None:
            return self.call("CreateCamera", params, self.small(0), self.creation_handle(), camera=kind)
        return self.call("CreateCameraByUID", self.identifier(uid), params, self.small(0),
                         self.creation_handle(), camera=kind)

    def fake_frame(self, slot, size, fill=7):
        self.bytes += [DELIVER, slot, size >> 8, size & 0xFF, fill]
        return self

    def capture_frame(self, slot, how=4):
        # how: time step (how % 16) * 10 ms; 7 a frame of the wrong size; 31 no time.
        self.bytes += [DELIVER, slot, how]
        return self

    def op(self, operation, *extra):
        self.bytes += [operation, *extra]
        return self

    def data(self):
        return bytes(reversed(self.bytes))


def seeds():
    s = {}

    d = Seed(devices=2)
    d.call("GetNumCamDevices").call("GetCamDeviceUID", d.index(0)).call("GetCamDeviceName", d.index(1))
    d.call("GetCamDeviceIsBusy", d.index(0)).call("GetCamDeviceUID", d.index(2)).call("GetCamDeviceName", d.index(-1))
    d.call("GetCamDeviceUID", d.interesting(6))  # 2^31: saturates, never wraps into range
    s["devices"] = d

    c = Seed()
    c.channel(3).call("FeedbackChannelReadEvent", c.handle())
    c.call("FeedbackChannelSetLogging", c.handle(), c.flag(True))
    c.call("FeedbackChannelPopEvent", c.handle()).call("FeedbackChannelSetLogging", c.handle(), c.flag(False))
    c.destroy_channel().call("FeedbackChannelReadEvent", c.stale()).call("FeedbackChannelPopEvent", c.stale())
    c.call("DestroyFeedbackChannel", c.stale())
    s["channel_lifecycle"] = c

    f = Seed()
    f.channel(2).camera(FAKE).call("CameraRun", f.index(0)).call("CameraIsValid", f.index(0))
    f.call("CameraUID", f.index(0)).call("CameraName", f.index(0))
    f.fake_frame(0, 100, 7).fake_frame(0, 64, 9).fake_frame(0, 3000, 1)
    f.heads = 1
    f.op(READ_SEQUENCE).op(READ_SEQUENCE)
    f.call("FeedbackChannelReadEvent", f.handle())
    f.call("UtilReadIntoBitmap", f.holder(0), f.bitmap(0), f.count(0))
    f.call("UtilReadIntoBitmap", f.holder(3, 20), f.bitmap(0), f.count(0))  # address + 4
    f.call("UtilReadIntoBitmap", f.holder(0), f.bitmap(3), f.count(0))      # Bitmap too small
    f.call("UtilReadIntoBitmap", f.holder(0), f.bitmap(0), f.count(2, 5))   # one byte too many
    f.call("UtilReadIntoBitmap", f.holder(0), f.bitmap(5), f.count(0))      # a ByteArray
    f.call("UtilReadIntoBitmap", f.holder(5, 4), f.bitmap(0), f.count(0))   # short holder
    f.call("FeedbackChannelPopEvent", f.handle())
    f.heads = 0
    f.call("UtilReadIntoBitmap", f.holder(2, 0), f.bitmap(4, 10), f.count(3, 8))  # a popped frame
    f.destroy_channel().fake_frame(0, 10).call("DestroyCamera", f.index(0)).call("DestroyCamera", f.index(0))
    s["fake_frames"] = f

    k = Seed()
    k.channel(1).camera(CAPTURE).call("CameraRun", k.index(0))
    k.capture_frame(0, 4).capture_frame(0, 4).capture_frame(0, 1).capture_frame(0, 7).capture_frame(0, 31)
    k.heads = 1
    k.op(READ_SEQUENCE).call("UtilReadIntoBitmap", k.holder(0), k.bitmap(0), k.count(0))
    k.call("CameraAdjust", k.index(0), k.params(rate=9), k.small(0)).capture_frame(0, 12)
    k.call("CameraAdjust", k.index(0), k.params(rate=130), k.small(0))  # rate 0
    k.call("CameraPause", k.index(0)).capture_frame(0, 4).call("CameraRun", k.index(0)).capture_frame(0, 4)
    k.call("CameraStop", k.index(0)).call("CameraUID", k.index(0)).call("CameraName", k.index(0))
    k.op(READ_SEQUENCE).op(READ_SEQUENCE).call("DestroyCamera", k.index(0))
    s["capture_frames"] = k

    u = Seed()
    u.channel(0)
    for uid, kind in [(1, CAPTURE), (0, CAPTURE), (3, CAPTURE), ((5, 1), CAPTURE), ((5, 2), CAPTURE),
                      (4, CAPTURE), (7, CAPTURE), (8, CAPTURE),
                      (2, CAPTURE_OPEN_ERROR), (1, CAPTURE_CONFIGURE_ERROR), (1, CAPTURE_NO_RATE)]:
        u.camera(kind, uid=uid)
    u.camera(CAPTURE, params=u.params(w=230))   # width 8193
    u.camera(CAPTURE, params=u.params(rate=131))  # rate NaN
    u.call("CameraIsValid", u.index(4)).call("CameraIsValid", u.index(5))
    s["camera_identifiers"] = u

    t = Seed()
    t.channel(5)
    for _ in range(6):
        t.camera(FAKE)
    t.call("DestroyCamera", t.index(1)).camera(FAKE_INVALID).camera(FAKE).camera(FAKE)
    t.call("DestroyCamera", t.index(2)).camera(FAKE, params=t.params(version=4))  # version 0
    t.camera(FAKE, params=t.params(size=5))  # 19 bytes
    for i in (-2, -1, 5, 6):
        t.call("DestroyCamera", t.index(i)).call("CameraRun", t.index(i)).call("CameraIsValid", t.index(i))
    t.call("CameraGetParams", t.index(0), t.params()).call("CameraAdjust", t.index(9 - 9), t.params(), t.small(0))
    t.call("CameraAdjust", t.index(2), t.params(), t.small(0)).call("CameraAdjust", t.index(6), t.params(), t.small(0))
    s["camera_slots"] = t

    g = Seed()
    g.channel(4).call("FeedbackChannelReadEvent", g.forged(0x1000)).call("FeedbackChannelReadEvent", g.short_handle(4))
    g.camera(FAKE).fake_frame(0, 16)
    g.heads = 1
    g.call("FeedbackChannelPopEvent", [4] + g._choose(g.live) + [1])  # live address + 1
    g.call("FeedbackChannelReadEvent", [7] + g._choose(g.live) + [8])  # a long handle
    g.call("FeedbackChannelReadEvent", [8] + g._choose(g.live))        # a String handle
    g.call("CreateCamera", g.params(), g.small(0), g.forged(0xdeadbeef), camera=FAKE)
    g.destroy_channel()
    g.heads = 0
    g.call("CreateCamera", g.params(), g.small(0), g.stale(), camera=FAKE)
    g.channel(4).call("FeedbackChannelReadEvent", g.stale())
    s["forged_handles"] = g

    r = Seed()
    r.channel(6).camera(FAKE).fake_frame(0, 40).op(LOG_SECOND).op(FAIL_ALLOCATION)
    r.call("FeedbackChannelReadEvent", r.handle()).call("CameraUID", r.index(0))
    r.op(FAIL_ALLOCATION).call("CameraName", r.index(0)).op(RESTART)
    r.dead, r.live, r.heads = r.dead + r.live, 0, 0
    r.call("FeedbackChannelReadEvent", r.stale()).call("CameraIsValid", r.index(0)).op(LOG_SECOND)
    s["module_restart"] = r

    m = Seed()
    m.channel(1).channel(2).camera(FAKE).call("CreateCamera", m.params(), m.small(0), m.creation_handle(1), camera=FAKE)
    m.fake_frame(0, 50).fake_frame(1, 60)
    m.heads = 2
    m.call("UtilReadIntoBitmap", m.holder(0), m.bitmap(0), m.count(0))
    m.op(READ_SEQUENCE, 1).op(READ_SEQUENCE, 0)
    m.destroy_channel(0, 0)
    m.heads = 0
    m.fake_frame(0, 10).fake_frame(1, 10)
    s["two_channels"] = m

    b = Seed()  # a channel nobody reads fills up at 30 events, then takes frames again once read
    b.channel(7).camera(FAKE).camera(CAPTURE)
    for i in range(36):
        b.fake_frame(0, 64 + i, i)
    for _ in range(4):
        b.capture_frame(1, 4)
    b.heads = 1
    b.op(READ_SEQUENCE).op(READ_SEQUENCE).fake_frame(0, 80).capture_frame(1, 4).op(READ_SEQUENCE)
    s["full_channel"] = b

    w = Seed()
    w.channel(0)
    for p in range(21):
        w.bytes += [p, 0xC3] + Seed.any(2) * ARGC[p]  # receiver true, nil for every argument
        if p in (P["CreateCamera"], P["CreateCameraByUID"]):
            w.bytes.append(FAKE)
    for p in range(21):
        w.bytes += [p, 0] + (Seed.any(7) + [0]) * ARGC[p]  # empty Bitmaps
        if p in (P["CreateCamera"], P["CreateCameraByUID"]):
            w.bytes.append(FAKE)
    s["wrong_kinds"] = w
    return s


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "webcam")
    os.makedirs(out, exist_ok=True)
    for name, seed in seeds().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(seed.data())


if __name__ == "__main__":
    main()
