#include "fops/FileCallback.h"

namespace fops {

FileCallback::~FileCallback() = default;
FileWriter::~FileWriter() = default;

}  // namespace fops
