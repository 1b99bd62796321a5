#pragma once

#include "DemoServer.h"
#include "LabRemote.h"

#include <gtest/gtest.h>

#include <memory>

// A suite of remote-layer tests against one demo server started for the suite, and connections to
// it signed in as its users. Header-only: it needs the remote layer, which the support library does
// not link.
class TDemoRemoteTest : public ::testing::Test
{
protected:
    static inline std::unique_ptr<TDemoServer> Demo;

    static void SetUpTestSuite() { Demo = std::make_unique<TDemoServer>(); }
    static void TearDownTestSuite() { Demo.reset(); }

    void SetUp() override { SetClientId(QStringLiteral("Corvane/0.3.4")); }
    void TearDown() override { SetClientId(QString()); }

    // An empty Password: the demo's seeded one.
    static std::unique_ptr<TLabConnection> SignedIn(const char *User, QString Password = {})
    {
        auto L = std::make_unique<TLabConnection>(QString::fromStdString(Demo->BaseUrl()));
        L->Login(QString::fromLatin1(User),
                 Password.isEmpty() ? QString::fromStdString(Demo->SeedPassword()) : Password);
        return L;
    }
};
