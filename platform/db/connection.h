// TCustomConnection: the base of a connection component. It keeps the list
// of client datasets that registered with it and runs the connect and
// disconnect sequences around the hooks a concrete connection fills:
//   SetConnected(true):  BeforeConnect, DoConnect, clients told, AfterConnect
//   SetConnected(false): BeforeDisconnect, clients told, DoDisconnect,
//                        AfterDisconnect
// Each does nothing when the connection already is in that state. While the
// component is loading, SetConnected(true) is kept and applied by Loaded.

#pragma once

#include <functional>
#include <vector>

#include "platform/db/component.h"

namespace platform {

class TDataSet;
class TCustomConnection;
using TConnectionNotifyEvent = std::function<void(TCustomConnection*)>;
// What a client is told when its connection connects (true) or
// disconnects (false).
using TConnectChangeEvent = std::function<void(bool Connecting)>;

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* AOwner);
  // Derived destructors disconnect first; the base forgets its clients.
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // The registered client datasets, in order of registration.
  int DataSetCount() const { return static_cast<int>(FClients.size()); }
  TDataSet* DataSets(int Index) const;

  // Adds a client (no connect notification is sent for registering); a
  // client already present is not added twice.
  void RegisterClient(TDataSet* Client, TConnectChangeEvent Event = nullptr);
  void UnRegisterClient(TDataSet* Client);

  void SetBeforeConnect(TConnectionNotifyEvent E) { FBeforeConnect = std::move(E); }
  void SetAfterConnect(TConnectionNotifyEvent E) { FAfterConnect = std::move(E); }
  void SetBeforeDisconnect(TConnectionNotifyEvent E) { FBeforeDisconnect = std::move(E); }
  void SetAfterDisconnect(TConnectionNotifyEvent E) { FAfterDisconnect = std::move(E); }

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const = 0;
  void Loaded() override;

 private:
  struct Client {
    TDataSet* DataSet;
    TConnectChangeEvent Event;
  };
  void SendConnectEvent(bool Connecting);
  void Fire(const TConnectionNotifyEvent& E) {
    if (E) E(this);
  }

  std::vector<Client> FClients;
  bool FStreamedConnected = false;
  TConnectionNotifyEvent FBeforeConnect, FAfterConnect, FBeforeDisconnect, FAfterDisconnect;
};

}  // namespace platform
