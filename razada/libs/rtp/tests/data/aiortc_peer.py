#!/usr/bin/env python3
"""A second reader and writer for the rtp tests, on aiortc.

Usage: aiortc_peer.py DIR
Reads DIR/*.sdp with aiortc's SDP parser and DIR/ours.rtcp (our RTCP) with
its RTCP parser, and writes what it reads to DIR/sdp.txt and DIR/rtcp.txt;
writes DIR/theirs.rtcp, a compound datagram of SR, RR, SDES, BYE and NACK
built by aiortc, for our reader.
"""
import glob
import os
import sys

from aiortc import rtp, sdp

d = sys.argv[1]

with open(os.path.join(d, "sdp.txt"), "w") as out:
    for path in sorted(glob.glob(os.path.join(d, "*.sdp"))):
        with open(path, newline="") as f:
            desc = sdp.SessionDescription.parse(f.read())
        parts = [os.path.basename(path), str(len(desc.media))]
        for m in desc.media:
            codecs = ",".join("%s/%d" % (c.name, c.clockRate) for c in m.rtp.codecs)
            parts.append("%s:%s:%s:%s" % (m.kind, m.rtp.muxId, m.direction, codecs))
        out.write(" ".join(parts) + "\n")

with open(os.path.join(d, "ours.rtcp"), "rb") as f:
    packets = rtp.RtcpPacket.parse(f.read())
with open(os.path.join(d, "rtcp.txt"), "w") as out:
    for p in packets:
        if isinstance(p, rtp.RtcpRrPacket):
            r = p.reports[0]
            out.write("RR %d %d %d %d %d\n" % (p.ssrc, r.ssrc, r.fraction_lost, r.packets_lost,
                                              r.highest_sequence))
        elif isinstance(p, rtp.RtcpRtpfbPacket):
            out.write("NACK %d %d %d %s\n" % (p.fmt, p.ssrc, p.media_ssrc,
                                              # aiortc does not wrap PID + bit at 65536
                                              ",".join(str(s % 65536) for s in p.lost)))
        elif isinstance(p, rtp.RtcpByePacket):
            out.write("BYE %s\n" % ",".join(str(s) for s in p.sources))
        elif isinstance(p, rtp.RtcpPsfbPacket):
            out.write("PSFB %d %d %d\n" % (p.fmt, p.ssrc, p.media_ssrc))
        else:
            out.write("OTHER %s\n" % type(p).__name__)

theirs = b"".join([
    bytes(rtp.RtcpSrPacket(
        ssrc=11,
        sender_info=rtp.RtcpSenderInfo(ntp_timestamp=0x0102030405060708, rtp_timestamp=99,
                                       packet_count=7, octet_count=700),
        reports=[rtp.RtcpReceiverInfo(ssrc=22, fraction_lost=3, packets_lost=4,
                                      highest_sequence=65540, jitter=5, lsr=6, dlsr=7)])),
    bytes(rtp.RtcpRrPacket(ssrc=11, reports=[])),
    bytes(rtp.RtcpSdesPacket(chunks=[rtp.RtcpSourceInfo(ssrc=11, items=[(1, b"aiortc-cname")])])),
    bytes(rtp.RtcpByePacket(sources=[11, 12])),
    bytes(rtp.RtcpRtpfbPacket(fmt=1, ssrc=11, media_ssrc=22, lost=[5, 6, 100, 200])),
])
with open(os.path.join(d, "theirs.rtcp"), "wb") as f:
    f.write(theirs)
