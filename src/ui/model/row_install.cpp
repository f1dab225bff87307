#include "ui/model/row_install.h"

#include "install/core.h"

namespace vx {

bool RowInstaller::Start(const TResultItem& row) {
  // The running install keeps its context until its last stage.
  if (IsInstallInProgress()) return false;
  context_ = row.MakeInstallContext();
  return InstallDriver(
      context_.package_name,
      [this](int stage, bool& answer, uint64_t first, uint64_t second) {
        RowInstallStage(host_, context_, stage, answer, first, second);
      },
      port_);
}

}  // namespace vx
