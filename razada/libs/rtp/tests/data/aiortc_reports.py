#!/usr/bin/env python3
"""Reads the RTCP datagrams the viewer sent with aiortc's parser.

Usage: aiortc_reports.py DIR
Each DIR/*.rtcp file is one datagram; DIR/reports.txt gets one line per RR
("RR sender about fraction lost highest jitter lsr") and NACK
("NACK sender media seqs"), in file order. Packets aiortc does not know
(the XR after each RR) are skipped by its parser.
"""
import glob
import os
import sys

from aiortc import rtp

d = sys.argv[1]
with open(os.path.join(d, "reports.txt"), "w") as out:
    for path in sorted(glob.glob(os.path.join(d, "*.rtcp"))):
        with open(path, "rb") as f:
            for p in rtp.RtcpPacket.parse(f.read()):
                if isinstance(p, rtp.RtcpRrPacket):
                    for r in p.reports:
                        out.write("RR %d %d %d %d %d %d %d\n" % (
                            p.ssrc, r.ssrc, r.fraction_lost, r.packets_lost,
                            r.highest_sequence, r.jitter, r.lsr))
                elif isinstance(p, rtp.RtcpRtpfbPacket) and p.fmt == 1:
                    out.write("NACK %d %d %s\n" % (p.ssrc, p.media_ssrc,
                                                   ",".join(str(s % 65536) for s in p.lost)))
