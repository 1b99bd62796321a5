#pragma once

#include <string>

// A throw-away PKI for TLS tests, made at run time in its own temporary folder: a test CA, a server
// certificate from it for 127.0.0.1 and localhost, and an unrelated CA that trusts nothing of it.
struct TTestPki
{
    std::string Dir, CaCertFile, ServerCertFile, ServerKeyFile, OtherCaCertFile;

    // The server's key is EC P-256, or RSA 2048 when RsaServer (for the suites that sign with RSA).
    static TTestPki Create(bool RsaServer = false); // throws std::runtime_error
    TTestPki() = default;
    TTestPki(TTestPki &&Other) noexcept;
    TTestPki &operator=(TTestPki &&Other) noexcept;
    TTestPki(const TTestPki &) = delete;
    TTestPki &operator=(const TTestPki &) = delete;
    ~TTestPki(); // removes the folder
};
