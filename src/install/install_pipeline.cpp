#include "install/install_pipeline.h"

#include "common/logger.h"

namespace vx {

bool InstallDriverLL(const std::string& package_name, const InstallStageCallback& progress) {
  LogError("InstallDriverLL", "Not available in this build", package_name);
  bool cancel = true;
  if (progress) progress(11, cancel, 0, 0);
  return false;
}

}  // namespace vx
