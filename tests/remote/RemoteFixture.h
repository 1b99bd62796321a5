#pragma once

#include "LabRemote.h"
#include "RecordingServer.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>

inline std::string S(const QString &Q)
{
    return Q.toStdString();
}

// "a|b|c": a record flattened field by field, so one comparison shows every field that went wrong.
inline std::string Fields(const QStringList &L)
{
    return L.join(QLatin1Char('|')).toStdString();
}

inline QString Num(double D)
{
    return QString::number(D, 'g', 17);
}

inline QString Flag(bool B)
{
    return B ? QStringLiteral("true") : QStringLiteral("false");
}

inline TScriptedAnswer Answer(int Status, const std::string &Reason, const std::string &ContentType,
                              const std::string &Body)
{
    return TRecordingServer::Answer(Status, Reason, ContentType, Body);
}

inline const char *const LoginAnswer =
    R"({"$id":1,"@xdata.type":"TavrinApi.TLoginDto","Token":"tok-8f2a91c4e7","ExpiresUtc":"2026-12-13 20:00:00",)"
    R"("User":"ann","Company":"ACME","Role":"lead","FullName":"Ann Lee","RoleName":"Lead tester",)"
    R"("CanTest":true,"CanApprove":true,"CanUsers":false,"MustChange":false})";

// A connection to a fresh recording server, with the client id the window sets.
class RemoteTest : public ::testing::Test
{
protected:
    TRecordingServer Server;
    std::unique_ptr<TLabConnection> Conn;

    void SetUp() override
    {
        SetClientId(QStringLiteral("Corvane/0.3.4"));
        Conn = std::make_unique<TLabConnection>(QString::fromStdString(Server.BaseUrl()));
    }
    void TearDown() override
    {
        Conn.reset();
        SetClientId(QString());
    }

    // Signs in with a scripted answer and forgets that exchange.
    void SignIn()
    {
        Server.Push(TRecordingServer::Json(LoginAnswer));
        Conn->Login(QStringLiteral("ann"), QStringLiteral("secret-pw"));
        Server.Clear();
    }

    // Runs Call expecting an ELabError and returns it.
    template <class F> ELabError Failure(F &&Call)
    {
        try {
            Call();
        } catch (const ELabError &E) {
            return E;
        } catch (const std::exception &E) {
            ADD_FAILURE() << "not an ELabError: " << E.what();
            return ELabError(-1, QString());
        }
        ADD_FAILURE() << "no error raised";
        return ELabError(-1, QString());
    }
};
