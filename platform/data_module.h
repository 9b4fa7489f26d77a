// The data module: a container of non-visual components (connections,
// datasets, their fields) that owns them and destroys them with itself, last
// created first.
//
// A data module is created in two steps. Its constructor creates the
// components with their settings; AfterConstruction then runs the creation
// handler OnCreate, with every component in place. The application object's
// CreateForm does both. An exception that leaves OnCreate is given the
// application's standard exception report and goes no further, so that the
// creation itself always completes.

#pragma once

#include <functional>

#include "platform/application.h"
#include "platform/db/component.h"

namespace platform {

class TDataModule : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TComponent* Sender)>;

  explicit TDataModule(TComponent* AOwner) : TComponent(AOwner) {}

  const TNotifyEvent& OnCreate() const { return on_create_; }
  void SetOnCreate(TNotifyEvent handler) { on_create_ = std::move(handler); }

  // Runs the creation handler; see above.
  void AfterConstruction() {
    if (!on_create_) return;
    try {
      on_create_(this);
    } catch (...) {
      Application->HandleException();
    }
  }

 private:
  TNotifyEvent on_create_;
};

}  // namespace platform
