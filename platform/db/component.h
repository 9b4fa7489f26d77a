// TComponent: a named object with an owner. An owner destroys the
// components it owns when it is destroyed, the last created first; a
// component can ask another to tell it (Notification with opRemove) when
// that other one goes away, and forgets it then.
//
// Components are not copyable; they are created with new and owned by their
// owner (or by whoever created them when the owner is null). Deleting a
// component removes it from its owner.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/db_common.h"

namespace platform {

// Bits of a component's state.
enum TComponentStateBit : uint8_t {
  csLoading = 1 << 0,     // its stored settings are being read
  csDesigning = 1 << 1,   // it is being designed
  csDestroying = 1 << 2,  // its destruction has begun
  csUpdating = 1 << 3,    // it is being updated as a whole
};
using TComponentState = uint8_t;

class TComponent {
 public:
  explicit TComponent(TComponent* AOwner);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  // Tells every component that asked for it (FreeNotification) that this
  // one goes, frees the owned components (last created first) and leaves
  // the owner.
  virtual ~TComponent();

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  // The owned component at index i (0 = created first); null outside.
  TComponent* Components(int i) const;
  // The owned component of that name (compared without regard to ASCII
  // case); null when none.
  TComponent* FindComponent(const std::string& AName) const;

  // Asks to be told, through Notification(AComponent, opRemove), when
  // AComponent is destroyed; AComponent is told likewise when this one goes.
  void FreeNotification(TComponent* AComponent);
  // Withdraws a FreeNotification request (both directions).
  void RemoveFreeNotification(TComponent* AComponent);

  TComponentState ComponentState() const { return FComponentState; }
  bool Destroying() const { return (FComponentState & csDestroying) != 0; }

  // Loading of stored settings: between BeginLoad and EndLoad the component
  // is csLoading; EndLoad calls Loaded, where settings whose effect was
  // deferred (connecting, opening) take effect.
  void BeginLoad() { FComponentState |= csLoading; }
  void EndLoad();
  void SetDesigning(bool Value);
  void SetUpdating(bool Value);

 protected:
  // Called for an owned component being inserted or removed, and for a
  // component that asked for FreeNotification being destroyed.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // After EndLoad.
  virtual void Loaded() {}
  // Marks the component as being destroyed. Derived destructors call it
  // first, so that work their destruction triggers knows.
  void MarkDestroying() { FComponentState |= csDestroying; }

 private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  std::string FName;
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState = 0;
};

}  // namespace platform
