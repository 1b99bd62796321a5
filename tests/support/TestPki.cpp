/*
 * Builds a throw-away PKI with OpenSSL in a new temporary folder, and owns that folder for the
 * object's lifetime. Create makes three keys. It self-signs a test CA and an unrelated CA, each
 * with its own key, signs the server certificate with the test CA's key, and writes the three
 * certificates and the server key as PEM files. Keys and certificates sit in unique_ptrs whose
 * deleters call the OpenSSL free functions, so an exception from Check partway through still frees
 * what was made. Moving hands the folder over and clears the source's Dir, so only one object
 * removes it.
 */
#include "TestPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

// Deleters that let unique_ptr release keys and certificates with the matching OpenSSL free
// function.
struct TFreeKey
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct TFreeCert
{
    void operator()(X509 *c) const { X509_free(c); }
};
using TKey = std::unique_ptr<EVP_PKEY, TFreeKey>;
using TCert = std::unique_ptr<X509, TFreeCert>;

// Turns a failed OpenSSL step into std::runtime_error; for example, Check(false, "signing") throws
// "TTestPki: signing failed".
void Check(bool Ok, const char *What)
{
    if (!Ok)
        throw std::runtime_error(std::string("TTestPki: ") + What + " failed");
}

// Makes an EC key on curve P-256 by default, or a 2048-bit RSA key when Rsa is set; a null result
// from key generation throws.
TKey NewKey(bool Rsa = false)
{
    TKey k(Rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048))
               : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Check(k != nullptr, "key generation");
    return k;
}

// Adds one extension given in OpenSSL's config text, such as "critical,CA:TRUE". The context
// carries both the issuer and the subject so that values like "hash" and "keyid" can find the key
// identifiers they derive from.
void AddExt(X509 *Cert, X509 *Issuer, int Nid, const char *Value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, Issuer, Cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, Nid, Value);
    Check(ext != nullptr, "extension");
    X509_add_ext(Cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Issuer null: self-signed.
TCert MakeCert(EVP_PKEY *Key, const char *CommonName, long Serial, bool IsCa, X509 *Issuer,
               EVP_PKEY *IssuerKey)
{
    TCert c(X509_new());
    Check(c != nullptr, "X509_new");
    // The value 2 selects an X.509 v3 certificate, the version that carries extensions.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), Serial);
    // Valid from one hour before now to one week after, so a small clock difference between
    // processes cannot make the certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 7L * 24 * 3600);
    X509_set_pubkey(c.get(), Key);
    X509_NAME *name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Corvane tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(CommonName),
                               -1, -1, 0);
    // With a null Issuer the certificate names itself as issuer and serves as its own issuer for
    // the extensions, which makes it self-signed.
    X509 *issuer = Issuer ? Issuer : c.get();
    X509_set_issuer_name(c.get(), X509_get_subject_name(issuer));
    if (IsCa) {
        // A CA certificate may sign certificates and CRLs, and carries a subject key identifier
        // that the server certificate's authority key identifier refers to.
        AddExt(c.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        AddExt(c.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExt(c.get(), issuer, NID_subject_key_identifier, "hash");
    } else {
        AddExt(c.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        // RSA server keys also get keyEncipherment, which RSA key exchange uses; EC keys only
        // sign.
        AddExt(c.get(), issuer, NID_key_usage,
               EVP_PKEY_is_a(Key, "RSA") ? "critical,digitalSignature,keyEncipherment"
                                         : "critical,digitalSignature");
        AddExt(c.get(), issuer, NID_ext_key_usage, "serverAuth");
        // The alternative names cover both the loopback address and the host name a client may
        // connect with.
        AddExt(c.get(), issuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        AddExt(c.get(), issuer, NID_authority_key_identifier, "keyid");
    }
    // Signed with IssuerKey, or with the certificate's own key when IssuerKey is null.
    Check(X509_sign(c.get(), IssuerKey ? IssuerKey : Key, EVP_sha256()) > 0, "signing");
    return c;
}

void WriteCert(const std::string &File, X509 *Cert)
{
    FILE *f = std::fopen(File.c_str(), "wb");
    Check(f != nullptr, "opening a certificate file");
    // The file is closed before Check runs, so a failed write does not leave the handle open.
    const int ok = PEM_write_X509(f, Cert);
    std::fclose(f);
    Check(ok == 1, "writing a certificate");
}

void WriteKey(const std::string &File, EVP_PKEY *Key)
{
    FILE *f = std::fopen(File.c_str(), "wb");
    Check(f != nullptr, "opening a key file");
    // The key is written unencrypted, with no cipher and no passphrase, so a test server can load
    // it directly.
    const int ok = PEM_write_PrivateKey(f, Key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    Check(ok == 1, "writing a key");
}

} // namespace

TTestPki TTestPki::Create(bool RsaServer)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-pki-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed and then taken as the folder name.
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    // p owns the folder from here on, so a throw from any later key or certificate step removes
    // the folder through p's destructor.
    TTestPki p;
    p.Dir = pattern;
    p.CaCertFile = p.Dir + "/ca.pem";
    p.ServerCertFile = p.Dir + "/server.pem";
    p.ServerKeyFile = p.Dir + "/server.key";
    p.OtherCaCertFile = p.Dir + "/other-ca.pem";

    // Serials 1, 2 and 3 keep the three certificates apart. The other CA is self-signed with its
    // own key, so nothing issued here chains to it.
    const TKey caKey = NewKey(), serverKey = NewKey(RsaServer), otherKey = NewKey();
    const TCert ca = MakeCert(caKey.get(), "Corvane test CA", 1, true, nullptr, nullptr);
    const TCert server = MakeCert(serverKey.get(), "127.0.0.1", 2, false, ca.get(), caKey.get());
    const TCert other = MakeCert(otherKey.get(), "Corvane other CA", 3, true, nullptr, nullptr);
    WriteCert(p.CaCertFile, ca.get());
    WriteCert(p.ServerCertFile, server.get());
    WriteKey(p.ServerKeyFile, serverKey.get());
    WriteCert(p.OtherCaCertFile, other.get());
    return p;
}

TTestPki::TTestPki(TTestPki &&Other) noexcept
    : Dir(std::move(Other.Dir)), CaCertFile(std::move(Other.CaCertFile)),
      ServerCertFile(std::move(Other.ServerCertFile)), ServerKeyFile(std::move(Other.ServerKeyFile)),
      OtherCaCertFile(std::move(Other.OtherCaCertFile))
{
    // Clearing the source's Dir keeps the source's destructor from removing the folder that this
    // object now owns.
    Other.Dir.clear();
}

TTestPki &TTestPki::operator=(TTestPki &&Other) noexcept
{
    if (this != &Other) {
        // Removes this object's own folder first, then move-constructs in place from Other.
        this->~TTestPki();
        new (this) TTestPki(std::move(Other));
    }
    return *this;
}

TTestPki::~TTestPki()
{
    // A default-constructed or moved-from object has an empty Dir and removes nothing; any error
    // from the removal is caught in ec and ignored.
    if (!Dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
}
