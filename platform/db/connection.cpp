/*
 * Switches a connection on or off and passes the change on to the datasets registered in FClients.
 * SetConnected is the one path for this: Open, Close and Loaded go through it, and while settings
 * are loading it only stores the value. GetConnected, filled by the derived class, decides whether
 * there is anything to do.
 */
#include "platform/db/connection.h"

#include <algorithm>

namespace platform {

TCustomConnection::TCustomConnection(TComponent* AOwner) : TComponent(AOwner) {}

TCustomConnection::~TCustomConnection() { FClients.clear(); }

void TCustomConnection::SetConnected(bool Value) {
  if ((ComponentState() & csLoading) != 0) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == GetConnected()) return;
  if (Value) {
    Fire(FBeforeConnect);
    DoConnect();
    SendConnectEvent(true);
    Fire(FAfterConnect);
  } else {
    Fire(FBeforeDisconnect);
    // Clients are told while the link still stands, so they can finish their work on it before
    // DoDisconnect.
    SendConnectEvent(false);
    DoDisconnect();
    Fire(FAfterDisconnect);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (FStreamedConnected) {
    // Cleared first, so a later load that stores no value does not connect again.
    FStreamedConnected = false;
    SetConnected(true);
  }
}

TDataSet* TCustomConnection::DataSets(int Index) const {
  if (Index < 0 || Index >= DataSetCount()) return nullptr;
  return FClients[static_cast<size_t>(Index)].DataSet;
}

void TCustomConnection::RegisterClient(TDataSet* Client, TConnectChangeEvent Event) {
  if (Client == nullptr) return;
  for (const auto& c : FClients)
    if (c.DataSet == Client) return;
  FClients.push_back({Client, std::move(Event)});
}

void TCustomConnection::UnRegisterClient(TDataSet* Client) {
  FClients.erase(std::remove_if(FClients.begin(), FClients.end(),
                                [Client](const auto& c) { return c.DataSet == Client; }),
                 FClients.end());
}

void TCustomConnection::SendConnectEvent(bool Connecting) {
  // A copy: a client may unregister while being told.
  std::vector<Client> clients = FClients;
  for (const auto& c : clients)
    if (c.Event) c.Event(Connecting);
}

}  // namespace platform
