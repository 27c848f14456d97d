// A file past 4 GiB through the sender and receiver: positions and sizes
// beyond 32 bits. Heavy (4 GiB of copies): in the integration label.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TransferLink.h"
#include "rdr/FdInStream.h"

namespace {

using fopstest::entryOf;
using fopstest::MemFileWriter;
using fopstest::TransferLink;
using Lines = std::vector<std::string>;
using Outcome = MemFileWriter::Outcome;

constexpr fops::TransferId kId = 1;

TEST(FileTransfer, FourGiBAndOneByteSparseFile) {
  plattest::ScratchDir dir;
  const uint64_t size = (uint64_t(1) << 32) + 1;
  {
    int fd = open((dir / "sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Extending the file leaves a hole that reads as zeros, so hardly any disk space is needed.
    // The one written byte sits at offset 4294967296, the first that doesn't fit in 32 bits.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size - 1)), 0);
    ASSERT_EQ(pwrite(fd, "Z", 1, static_cast<off_t>(size - 1)), 1);
    close(fd);
  }
  TransferLink link(0, false);
  auto outcome = std::make_shared<Outcome>();
  link.b().sender.addFile(kId, "sparse", size,
                          std::make_unique<rdr::FdInStreamOwn>(
                              open((dir / "sparse").c_str(), O_RDONLY | O_CLOEXEC), 1 << 20));
  link.a().receiver.addFile(kId,
                            std::make_unique<MemFileWriter>(entryOf(size), outcome, false, 'Z'));
  link.run();
  EXPECT_TRUE(outcome->committed);
  EXPECT_EQ(outcome->bytes, "");  // every byte as it was, none missing
  Lines requests = link.requests();
  // Keeps the index size() - 2 below from wrapping around when there are too few requests.
  ASSERT_GE(requests.size(), 2u);
  // A request names the position to send up to, not a length, so the last one must be the full
  // size, 4294967297. Cut to 32 bits it would read 1.
  EXPECT_EQ(requests[requests.size() - 2], "a DataReq 1.0 " + std::to_string(size));
  EXPECT_EQ(requests.back(), "a Complete 1.0");
  EXPECT_EQ(link.b().finishedLines, Lines{"finished 1.0 0 ok"});
}

}  // namespace
