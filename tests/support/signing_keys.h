// Two P-256 key pairs of the tests, made once by openssl (ecparam -name prime256v1 -genkey): the
// public keys as a signature policy's registry value holds them (the base64 body of the PEM
// "PUBLIC KEY" block, one line), and the first key's private half as openssl wrote it.
#ifndef KESTARIO_TESTS_SUPPORT_SIGNING_KEYS_H_
#define KESTARIO_TESTS_SUPPORT_SIGNING_KEYS_H_

namespace kestario {

constexpr const char* kTestPublicKey =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEnLpH/UNWb8JRsYNv4sVgfc0OzoH5Z2/WVlEEQWuUVP4KvkI3Ipsq"
    "DUJdf9UMgpBufemtdEA5Xj+dJFxzdXLubg==";
constexpr const char* kOtherTestPublicKey =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEqy2PgzrD5GtL8D62sIjSDiIWFDI1/T80CZzYIBCa8frBvfV67NVj"
    "PKOlsakTh4BZzUGFNt4ajIwPFuD/1Qf+Ug==";
constexpr const char* kTestPrivateKeyPem =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHcCAQEEIFlsWwBO8KZWTvd8Dbp9I4GJC6FsPskAERBogMDOgS8joAoGCCqGSM49\n"
    "AwEHoUQDQgAEnLpH/UNWb8JRsYNv4sVgfc0OzoH5Z2/WVlEEQWuUVP4KvkI3Ipsq\n"
    "DUJdf9UMgpBufemtdEA5Xj+dJFxzdXLubg==\n"
    "-----END EC PRIVATE KEY-----\n";

}  // namespace kestario

#endif  // KESTARIO_TESTS_SUPPORT_SIGNING_KEYS_H_
