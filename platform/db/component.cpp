/*
 * Keeps two kinds of link between components in step at both ends: ownership, held as FOwner on
 * one side and in FComponents on the other, and free notification, held in the FFreeNotifies list
 * of both partners. Because each end knows the other, a component being destroyed can take itself
 * out of the lists that point to it. The destructor first tells its notification partners, then
 * deletes what it owns, then leaves its owner.
 */
#include "platform/db/component.h"

#include <algorithm>
#include <cctype>

namespace platform {

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Set before the owned components are deleted: each of them calls RemoveComponent here, which
  // sends no Notification while Destroying() is true.
  MarkDestroying();
  // Everyone who asked is told, then forgets us; each removes itself from
  // our list through RemoveFreeNotification.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    auto& theirs = other->FFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    // Both list entries are already gone, so a Notification that calls RemoveFreeNotification
    // changes nothing under this loop.
    other->Notification(this, opRemove);
  }
  while (!FComponents.empty()) delete FComponents.back();  // leaves the list itself
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int i) const {
  if (i < 0 || i >= ComponentCount()) return nullptr;
  return FComponents[static_cast<size_t>(i)];
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    const std::string& n = c->Name();
    if (n.size() == AName.size() &&
        std::equal(n.begin(), n.end(), AName.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return c;
  }
  return nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  // Each pair is listed once per side, however often it is asked for, so a destruction is reported
  // once.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  auto& theirs = AComponent->FFreeNotifies;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent),
                      FFreeNotifies.end());
  auto& theirs = AComponent->FFreeNotifies;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::EndLoad() {
  if ((FComponentState & csLoading) == 0) return;
  // Cleared before Loaded runs; otherwise setters called from there, such as SetConnected, would
  // only store their value again.
  FComponentState &= static_cast<TComponentState>(~csLoading);
  Loaded();
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    FComponentState |= csDesigning;
  else
    FComponentState &= static_cast<TComponentState>(~csDesigning);
}

void TComponent::SetUpdating(bool Value) {
  if (Value)
    FComponentState |= csUpdating;
  else
    FComponentState &= static_cast<TComponentState>(~csUpdating);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  (void)AComponent;
  (void)Operation;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  // When this is reached from the base constructor, AComponent is still a plain TComponent, so a
  // dynamic_cast to its final class yields null.
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  AComponent->FOwner = nullptr;
  if (!Destroying()) Notification(AComponent, opRemove);
}

}  // namespace platform
