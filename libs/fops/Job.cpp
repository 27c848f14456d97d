#include "fops/Job.h"

#include "fops/Path.h"

namespace fops {

plat::String JobInfo::localPath() const { return composePath(localDir.c_str(), de.name.c_str()); }
plat::String JobInfo::remotePath() const { return composePath(remoteDir.c_str(), de.name.c_str()); }

Job::~Job() = default;
JobCallback::~JobCallback() = default;

}  // namespace fops
