"""python3-aioice's STUN codec with the two TURN attributes it lacks (DATA
and ACCESS-TOKEN), for the tests' own STUN and TURN clients."""
import aioice.stun as astun

for _t, _name in ((0x0013, "DATA"), (0x001B, "ACCESS-TOKEN")):
    if _t not in astun.ATTRIBUTES_BY_TYPE:
        _entry = (_t, _name, astun.pack_bytes, astun.unpack_bytes)
        astun.ATTRIBUTES_BY_TYPE[_t] = _entry
        astun.ATTRIBUTES_BY_NAME[_name] = _entry
