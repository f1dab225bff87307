// System Restore's client on the simulated machine: requests go to the
// machine's restore-point store.
#include "platform/restore_points.h"

#include "platform/sim/machine.h"
#include "platform/sim/restore_point_store.h"

namespace vx::platform {

namespace {

// Hands every SetRestorePoint call straight to a store built on the machine it was created for.
class SimRestorePointClient final : public RestorePointClient {
 public:
  explicit SimRestorePointClient(sim::Machine& machine) : store_(machine) {}
  Status SetRestorePoint(const RestorePointRequest& request, RestorePointStatus& status) override {
    return store_.Request(request, status);
  }

 private:
  sim::RestorePointStore store_;
};

}  // namespace

// Without a current machine, loading fails with kErrorInvalidParameter. The kMissing state makes
// it fail with kErrorModNotFound. A state that cannot be read still lets the client load.
Result<std::unique_ptr<RestorePointClient>> LoadRestorePointClient() {
  using R = Result<std::unique_ptr<RestorePointClient>>;
  sim::Machine* machine = sim::CurrentMachine();
  if (!machine) return R::Fail(kErrorInvalidParameter);
  auto state = sim::RestorePointStore(*machine).State();
  if (state && *state == sim::RestorePointState::kMissing) return R::Fail(kErrorModNotFound);
  return R(std::make_unique<SimRestorePointClient>(*machine));
}

}  // namespace vx::platform
