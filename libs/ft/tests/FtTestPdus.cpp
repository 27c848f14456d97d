/*
 * Builds file-share PDUs byte by byte and pairs them with the lines a recorder should produce on
 * reading them. Entries are made by the real FileMetadata writer and compressed payloads by zlib,
 * while the PDU headers are spelled out by hand, so a change of layout in the reader shows up
 * against fixed bytes. pduCases joins these helpers into one table, which the split-at-every-byte
 * test runs through.
 */
#include "FtTestPdus.h"

#include <zlib.h>

#include "MemIo.h"
#include "ft/FileMetadata.h"
#include "ft/StreamId.h"
#include "rdr/MemOutStream.h"

namespace fttest {

using rfbtest::Bytes;

Vec entry(const char* name, uint64_t size) {
  // Only the name and the size vary. The other numbers are fixed, so the same arguments give the
  // same bytes.
  ft::FileMetadata m(name, 0, size, 1, 2, 3);
  m.attributes.push_back(ft::makeUnixAttr(0100600));
  rdr::MemOutStream out;
  m.write(out);
  return Vec(out.data(), out.data() + out.length());
}

// The high half goes first: 1 << 33 is written as 2 and then 0.
Vec u64(uint64_t v) { return Bytes().u32(uint32_t(v >> 32)).u32(uint32_t(v)).data(); }

// The payload of sync-flushed deflate, as the offering side sends it.
Vec deflated(const std::string& text) {
  z_stream zs{};
  deflateInit(&zs, Z_DEFAULT_COMPRESSION);
  // The 64 spare bytes cover the header and the flush marker, so short or incompressible text
  // still fits in a single deflate call.
  Vec out(text.size() + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // A sync flush brings out all input so far and ends on a byte boundary without closing the
  // stream. The receiver can thus inflate the whole payload at once.
  deflate(&zs, Z_SYNC_FLUSH);
  // avail_out now counts the unused bytes, and the difference is the length of the payload.
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

std::vector<PduCase> pduCases() {
  // Longer than two pieces of 4096 bytes, so the inflated data has to be delivered in several
  // calls.
  const std::string big(9000, 'z');
  Vec z = deflated("hello hello hello");
  Vec zbig = deflated(big);
  // Some requests stop early on purpose: absent trailing fields read as 0 or an empty string, and
  // an absent end of the range reads as "max". The short share data announces three entries but
  // still delivers the two it has.
  return {
      {"share_ctrl", "share ctrl", Bytes().u32(1).u32(7).u8(0).u32(0x80), {"ctrl 7 0 128"}},
      {"share_ctrl_without_flags",
       "share ctrl without flags",
       Bytes().u32(1).u32(7).u8(1),
       {"ctrl 7 1 0"}},
      {"request_share", "request share", Bytes().u32(2).u32(7).str32("a").u32(2), {"req 7 'a' 2"}},
      {"request_share_without_folder_and_depth",
       "request share without folder and depth",
       Bytes().u32(2).u32(7),
       {"req 7 '' 0"}},
      {"request_share_without_depth",
       "request share without depth",
       Bytes().u32(2).u32(7).str32("b"),
       {"req 7 'b' 0"}},
      {"share_data",
       "share data",
       Bytes().u32(3).u32(7).u32(2).raw(entry("a/x", 10)).raw(entry("b", 3)),
       {"entry 7 a/x 10", "entry 7 b 3"}},
      {"share_data_end", "share data end", Bytes().u32(3).u32(7).u32(0), {"eof 7"}},
      {"short_share_data",
       "short share data",
       Bytes().u32(3).u32(7).u32(3).raw(entry("a", 1)).raw(entry("b", 2)),
       {"entry 7 a 1", "entry 7 b 2"}},
      {"request_file",
       "request file",
       Bytes().u32(4).str32("a/x").u32(7).u32(1).raw(u64(100)).raw(u64(5)).raw(u64(50)).u8(1),
       {"file a/x 7.1 100 5 50 1"}},
      {"request_file_ending_after_the_window",
       "request file ending after the window",
       Bytes().u32(4).str32("a/x").u32(7).u32(1).raw(u64(100)),
       {"file a/x 7.1 100 0 max 0"}},
      {"update_limit",
       "update limit",
       Bytes().u32(5).u32(7).u32(1).raw(u64(uint64_t(1) << 33)),
       {"limit 7.1 8589934592"}},
      {"file_data",
       "file data",
       Bytes().u32(6).u32(7).u32(1).u16(5).raw("hello"),
       {"data 7.1 hello"}},
      {"end_of_file", "end of file", Bytes().u32(6).u32(7).u32(1).u16(0), {"fileeof 7.1"}},
      {"file_error",
       "file error",
       Bytes().u32(7).u32(7).u32(1).str32("oops"),
       {"error 7.1 'oops'"}},
      {"abort", "abort", Bytes().u32(8).u32(7).u32(1), {"abort 7.1"}},
      {"release", "release", Bytes().u32(9).u32(7), {"release 7"}},
      {"compressed_data",
       "compressed data",
       Bytes().u32(10).u32(7).u32(2).u16(static_cast<uint32_t>(z.size())).raw(z),
       {"data 7.2 hello hello hello"}},
      {"compressed_data_past_one_piece",
       "compressed data past one piece",
       Bytes().u32(10).u32(7).u32(2).u16(static_cast<uint32_t>(zbig.size())).raw(zbig),
       {"data 7.2 " + big}},
  };
}

}  // namespace fttest
