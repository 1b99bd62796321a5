#pragma once

#include "LabRemote.h"
#include "ServiceClient.h"

#include <QString>

#include <typeinfo>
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

// A list read that sends the validator of the rows read last time from the same address, and on "not
// modified" hands those rows back without decoding anything. Convert turns the received DTOs into rows.
template <class TDto, class TRow, class F>
TListRead<TRow> RemoteListIfChanged(TLabConnection &Conn, const TOperation &Op, const TArgList &Args,
                                    F &&Convert)
{
    return RemoteCall(Conn, [&](TServiceClient &C) {
        auto &Memo = Conn.ListMemo();
        const QByteArray Key = TServiceClient::BuildUrl(C.Uri, Op, Args);
        const auto Old = Memo.find(Key);
        const bool Have = Old != Memo.end() && Old->second.Rows.type() == typeid(QList<TRow>);
        QByteArray ETag = Have ? Old->second.ETag : QByteArray();
        QList<TDto> Fresh;
        if (!C.CallListIfChanged(Op, Args, ETag, Fresh))
            return TListRead<TRow>{std::any_cast<const QList<TRow> &>(Old->second.Rows), true};
        TListRead<TRow> Read{Convert(std::move(Fresh)), false};
        if (ETag.isEmpty())
            Memo.erase(Key);
        else
            Memo[Key] = {ETag, Read.Rows};
        return Read;
    });
}
