#pragma once

#include <cstdint>
#include <cstdio>

namespace screenrecorder {

// Gives the first track of a finished WebM file a UID of our choosing, in
// place: libavformat's muxer always picks a random one. The track's
// TrackUID and every tag target naming its old UID are rewritten in the
// length they already have, so no size or offset in the file changes.
//
// The file must be open for reading and writing. False, with the file left
// as it was, when its layout is not what the muxer writes (no track UID, a
// UID field too short for the value, or a CRC-32 over the elements to be
// changed); throws plat::SystemException when reading or writing fails.
bool setTrackUid(FILE* file, uint64_t uid);

}  // namespace screenrecorder
