/*
 * Gives the stream exceptions their messages and type names. The destructors are defined here so
 * that each class's virtual table has one home.
 */
#include "rdr/Exceptions.h"

namespace rdr {

BlockException::BlockException() : Exception("Reading from InStream would block") {}
BlockException::~BlockException() = default;

StringTooLongException::StringTooLongException() : Exception("String exceeds maximum length") {
  setType("StringTooLongException");
}
StringTooLongException::~StringTooLongException() = default;

OutStreamFull::OutStreamFull(const char* text) : Exception(text) { setType("OutStreamFull"); }
OutStreamFull::~OutStreamFull() = default;

EndOfMsg::EndOfMsg() : Exception("End of message") { setType("EndOfMsg"); }
EndOfMsg::~EndOfMsg() = default;

FrameException::FrameException(const char* text) : Exception(text) { setType("FrameException"); }
FrameException::~FrameException() = default;

PipeException::PipeException(const char* text) : Exception(text) { setType("PipeException"); }
PipeException::~PipeException() = default;

// Being an EndOfStream, it is caught wherever that is, so copyStream treats it as a normal end.
// EndOfMsg is not and needs its own handler.
ZlibEndOfStream::ZlibEndOfStream() : EndOfStream("End of zlib stream") {
  setType("ZlibEndOfStream");
}
ZlibEndOfStream::~ZlibEndOfStream() = default;

}  // namespace rdr
