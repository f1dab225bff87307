// Starts a row's install on the engine and routes its stages: every stage
// goes through RowInstallStage with the context taken when the install
// started, and reaches whichever row shows the package at that moment, so
// a refill while the install runs frees nothing the install still uses.
// Owner (GUI) thread only; one install at a time (the engine's rule).
#pragma once

#include "engine/main_thread.h"
#include "ui/model/result_item.h"

namespace vx {

class RowInstaller {
 public:
  RowInstaller(ResultItemHost& host, MainThreadPort& port) : host_(host), port_(port) {}
  RowInstaller(const RowInstaller&) = delete;
  RowInstaller& operator=(const RowInstaller&) = delete;

  // True when the engine started an install thread.
  bool Start(const TResultItem& row);
  const InstallContext& Context() const { return context_; }

 private:
  ResultItemHost& host_;
  MainThreadPort& port_;
  InstallContext context_;
};

}  // namespace vx
