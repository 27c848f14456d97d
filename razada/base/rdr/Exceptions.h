#pragma once

#include "plat/Exception.h"

namespace rdr {

// EndOfStream itself lives with the platform's exceptions (plat/Exception.h).

// A read would have to wait for data.
class BlockException : public plat::Exception {
 public:
  BlockException();
  ~BlockException() override;
};

class StringTooLongException : public plat::Exception {
 public:
  StringTooLongException();
  ~StringTooLongException() override;
};

// An output stream reached its maximum size.
class OutStreamFull : public plat::Exception {
 public:
  explicit OutStreamFull(const char* text = "OutStream full");
  ~OutStreamFull() override;
};

// A read went past the end of a framed message.
class EndOfMsg : public plat::Exception {
 public:
  EndOfMsg();
  ~EndOfMsg() override;
};

// Misuse of framed message boundaries.
class FrameException : public plat::Exception {
 public:
  explicit FrameException(const char* text);
  ~FrameException() override;
};

class PipeException : public plat::Exception {
 public:
  explicit PipeException(const char* text);
  ~PipeException() override;
};

class ZlibEndOfStream : public EndOfStream {
 public:
  ZlibEndOfStream();
  ~ZlibEndOfStream() override;
};

}  // namespace rdr
