// A configuration package in memory. What reads must write back to a
// package that reads to the same sections.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hosted/Package.h"
#include "rdr/MemOutStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hosted::PackageWriter writer;
  size_t count = 0;
  try {
    hosted::PackageReader reader(hosted::PackageReader::Bytes{}, data, size);
    for (const auto& [name, bytes] : reader.sections()) writer.addSection(name.c_str(), bytes);
    count = reader.sections().size();
    (void)reader.checksum();
  } catch (const plat::Exception&) {
    return 0;
  }
  rdr::MemOutStream out;
  writer.write(out);
  hosted::PackageReader back(hosted::PackageReader::Bytes{}, out.data(),
                             static_cast<size_t>(out.length()));
  if (back.sections().size() != count) std::abort();
  return 0;
}
