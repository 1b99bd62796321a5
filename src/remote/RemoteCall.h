#pragma once

#include "LabRemote.h"
#include "ServiceClient.h"

#include <QString>

#include <utility>

// Shared by the connection and its two services: how one server call is made and how it fails.

// Throws ELabError (status 0) when Url is an address this client must not send a password or token to:
// anything but https://, except plain http:// to a loopback host (the demo server, tests).
void RefuseUnencrypted(const QString &Url);
bool IsEncryptedOrLoopback(const QString &Url);

// The prefix of every failure that is not an error answer of the server.
QString NoAnswer(const QString &Why);

// One server call on Conn's transport; every failure leaves as the ELabError of RaiseLabError.
template <class F> auto RemoteCall(TLabConnection &Conn, F &&Call) -> decltype(Call(Conn.Client()))
{
    try {
        RefuseUnencrypted(Conn.Session().Url);
        return std::forward<F>(Call)(Conn.Client());
    } catch (...) {
        RaiseCurrentLabError();
    }
}
